/*
 * Checks the program's small dialogs as real Qt widgets: the progress window shown during a wait,
 * the confirmation box and the result window. The progress tests share a fixture that puts a
 * virtual clock in place before any window exists, so the marquee moves only when a test advances
 * time. Each such test builds a ProgressWindow from a ProgressSpec, reads the dialog through
 * window(), and relies on scope exit to destroy it and clear its status bar text. The modal
 * dialogs are driven by zero-delay timers queued before exec(), since exec() blocks until
 * something answers.
 */
#include "clock.h"
#include "msgdlg1.h"
#include "progresswindow.h"
#include "result1.h"

#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "qtprint.h"
#include <stdexcept>

namespace kf {
namespace {

class ProgressWindowTest : public ::testing::Test {
protected:
    // Declared before useClock, which holds on to it: members are built in this order and
    // destroyed in reverse, so the override ends while the clock still exists.
    VirtualClock clock;
    ClockOverride useClock{clock};
    QMainWindow main;
};

TEST_F(ProgressWindowTest, EachWaitShowsItsHeaderAndParts)
{
    // An empty status is an expectation too: the upload wait shows no banner of its own, yet must
    // still remove the text that was there.
    const struct {
        const char* what;
        ProgressSpec look;
        QString header, status;
        bool bar, writing;
    } cases[] = {
        {"probe", ProgressSpec::checkDlk(), "------- Check DLK ----------", "------- Check DLK ----------", true,
         false},
        {"connection", ProgressSpec::wifiConnection(), "------- Check WiFi AP Connection ----------",
         "------- Check WiFi AP Connection ----------", false, false},
        {"upload", ProgressSpec::otaUpload(), "------- WiFi OTA Mode ----------", "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Seeds the status bar so that the upload case's empty status proves a clearing and not
        // merely an untouched bar.
        main.statusBar()->showMessage("before");
        ProgressWindow wait(&main, main.statusBar(), c.look);
        TGuage1Dlg& w = wait.window();
        // The global pointer follows the one open progress window; other code reaches the dialog
        // through it, as DotsFollowTheWritingText does.
        EXPECT_EQ(Guage1Dlg.data(), &w);
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(w.isModal());
        EXPECT_EQ(w.windowTitle(), "しばらくお待ちください");
        EXPECT_EQ(w.Label1->text(), c.header);
        EXPECT_EQ(main.statusBar()->currentMessage(), c.status);
        EXPECT_TRUE(w.Button1->isHidden());
        EXPECT_EQ(w.Panel2->isVisible(), c.bar);
        if (c.bar) {
            EXPECT_EQ(w.ProgressBar1->maximum(), TGuage1Dlg::kMarqueeSteps);  // the stepped marquee
        }
        EXPECT_EQ(w.CT->isVisible(), c.writing);
        if (c.writing) {
            EXPECT_EQ(w.CT->text(), "書き込み中");
        }
        EXPECT_FALSE(w.dot->isVisible());
    }
    // Each pass destroys its window at the end of the loop body, and the global must then read
    // null and not dangle.
    EXPECT_TRUE(Guage1Dlg.isNull());
}

// The phase's banner goes with its window, unless something else has been
// written into the status bar meanwhile.
TEST_F(ProgressWindowTest, BannerIsTakenAwayWhenItsWaitEnds)
{
    // An empty writtenMeanwhile means nobody else wrote to the bar. Only the third case does, and
    // there the foreign text must survive the window's end.
    const struct {
        const char* what;
        ProgressSpec look;
        QString writtenMeanwhile;
        QString after;
    } cases[] = {
        {"probe", ProgressSpec::checkDlk(), {}, ""},
        {"connection", ProgressSpec::wifiConnection(), {}, ""},
        {"probe, then another text", ProgressSpec::checkDlk(), "other", "other"},
        {"upload", ProgressSpec::otaUpload(), {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        main.statusBar()->showMessage("before");
        {
            // The inner scope ends the wait before the status bar is checked, because the banner
            // is removed on destruction.
            ProgressWindow wait(&main, main.statusBar(), c.look);
            if (!c.writtenMeanwhile.isEmpty())
                main.statusBar()->showMessage(c.writtenMeanwhile);
        }
        EXPECT_EQ(main.statusBar()->currentMessage(), c.after);
    }
}

TEST_F(ProgressWindowTest, LimitedWaitShowsTheSecondsWaitedOfThoseAllowed)
{
    // Waited time rounds down and is capped at the limit, while the limit rounds up: 12400 ms
    // counts as 12, 61000 of 60000 as 60, and 2500 allowed as 3, leaving 2 after one second. With
    // 0 allowed the maximum is still 1, since a QProgressBar whose minimum and maximum are both 0
    // turns into a busy indicator; the seconds left stay 0.
    const struct {
        int waitedMs, allowedMs;
        QString count;
        int value, maximum;
        QString left;
    } cases[] = {
        {0, 60000, "0 / 60 秒", 0, 60, "PCのWi-Fi接続を待っています（残り 60 秒）"},
        {12400, 60000, "12 / 60 秒", 12, 60, "PCのWi-Fi接続を待っています（残り 48 秒）"},
        {61000, 60000, "60 / 60 秒", 60, 60, "PCのWi-Fi接続を待っています（残り 0 秒）"},
        {1000, 2500, "1 / 3 秒", 1, 3, "PCのWi-Fi接続を待っています（残り 2 秒）"},
        {0, 0, "0 / 1 秒", 0, 1, "PCのWi-Fi接続を待っています（残り 0 秒）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count.toStdString());
        ProgressWindow wait(&main, main.statusBar(), ProgressSpec::wifiConnection());
        EXPECT_TRUE(wait.window().ProgressBar1->isHidden());  // until the first count
        wait.showWaited(Millis(c.waitedMs), Millis(c.allowedMs));
        const QProgressBar& bar = *wait.window().ProgressBar1;
        EXPECT_FALSE(bar.isHidden());
        EXPECT_FALSE(wait.window().Panel2->isHidden());
        EXPECT_EQ(bar.text(), c.count);
        EXPECT_EQ(bar.value(), c.value);
        EXPECT_EQ(bar.maximum(), c.maximum);
        EXPECT_EQ(main.statusBar()->currentMessage(), "------- Check WiFi AP Connection ----------  " + c.count);
        // The header stays; one line under the bar says what is awaited and how long still.
        EXPECT_EQ(wait.window().Label1->text(), "------- Check WiFi AP Connection ----------");
        EXPECT_TRUE(wait.window().ProgressText->isVisible());
        EXPECT_EQ(wait.window().ProgressText->text(), c.left);
    }
    // The count changed the banner after the window opened, and the longer text must still be
    // recognised as the window's own and removed.
    EXPECT_EQ(main.statusBar()->currentMessage(), "");
}

TEST_F(ProgressWindowTest, MarqueeStepsTenTimesASecondAndWraps)
{
    ProgressWindow wait(&main, main.statusBar(), ProgressSpec::checkDlk());
    QProgressBar& bar = *wait.window().ProgressBar1;
    ASSERT_EQ(bar.value(), 0);
    // Stops one millisecond short of the step, so the next advance pins the exact moment the bar
    // moves.
    clock.advance(TGuage1Dlg::kMarqueeStep - Millis(1));
    EXPECT_EQ(bar.value(), 0);
    clock.advance(Millis(1));
    EXPECT_EQ(bar.value(), 1);
    // The bar takes the values 0 to kMarqueeSteps inclusive, which is kMarqueeSteps + 1 positions,
    // so that many steps from 1 lead back to 1.
    clock.advance(TGuage1Dlg::kMarqueeStep * (TGuage1Dlg::kMarqueeSteps + 1));  // a full round
    EXPECT_EQ(bar.value(), 1);
}

TEST_F(ProgressWindowTest, NothingTheUserDoesClosesIt)
{
    // A null status bar is allowed; the window then runs without a banner.
    ProgressWindow wait(&main, nullptr, ProgressSpec::checkDlk());
    TGuage1Dlg& w = wait.window();
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowSystemMenuHint);
    QTest::keyClick(&w, Qt::Key_Escape);
    // Escape and a window close both end in reject() on a QDialog, so calling it directly covers
    // the path they share.
    w.reject();
    EXPECT_TRUE(w.isVisible());
}

TEST_F(ProgressWindowTest, DestroyedWhenTheWaitEndsByAnError)
{
    // QPointer turns null when its object is destroyed, so it can be asked about the dialog after
    // the wait is gone.
    QPointer<TGuage1Dlg> seen;
    try {
        ProgressWindow wait(&main, nullptr, ProgressSpec::wifiConnection());
        seen = &wait.window();
        // Unwinding destroys the ProgressWindow before the handler runs. No event loop turns
        // before the checks, so the dialog has to be deleted at once and not by deleteLater().
        throw std::runtime_error("wait failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(seen.isNull());
    EXPECT_TRUE(Guage1Dlg.isNull());
}

TEST_F(ProgressWindowTest, DotsFollowTheWritingText)
{
    ProgressWindow wait(&main, nullptr, ProgressSpec::otaUpload());
    TGuage1Dlg& w = wait.window();
    Guage1Dlg->setDots(QStringLiteral("・・　"));
    EXPECT_TRUE(w.dot->isVisible());
    EXPECT_EQ(w.dot->text(), "・・　");
    // QRect::right() is the last column inside the rectangle, so this lets the dots overlap the
    // writing text by two pixels at most.
    EXPECT_GE(w.dot->x(), w.CT->geometry().right() - 1);
    EXPECT_LE(w.dot->geometry().right(), w.width());
}

TEST_F(ProgressWindowTest, UploadFiguresShowUnderTheWritingTextOnceKnown)
{
    ProgressWindow wait(&main, nullptr, ProgressSpec::otaUpload());
    TGuage1Dlg& w = wait.window();
    EXPECT_FALSE(w.ProgressText->isVisible());  // an uploader without figures: the dots only
    const QString figures = QStringLiteral("100%  1,579 / 1,579 KB  残り 59 分 59 秒");
    w.setProgressText(figures);
    EXPECT_TRUE(w.ProgressText->isVisible());
    EXPECT_EQ(w.ProgressText->text(), figures);
    EXPECT_GE(w.ProgressText->y(), w.CT->geometry().bottom());
    EXPECT_LE(w.ProgressText->geometry().bottom(), w.height());
    // The longest figure fits the window.
    EXPECT_LE(w.ProgressText->fontMetrics().horizontalAdvance(figures), w.ProgressText->width());
}

TEST(Msg1Dlg, ShowsItsTextsAndAnswersOkOrCancel)
{
    TMsg1Dlg dlg(nullptr);
    EXPECT_EQ(dlg.windowTitle(), "ダイアログ");
    EXPECT_EQ(dlg.size(), QSize(384, 214));
    EXPECT_EQ(dlg.OKBtn->text(), "OK");
    EXPECT_EQ(dlg.CancelBtn->text(), "キャンセル");
    EXPECT_TRUE(dlg.Memo1->isReadOnly());
    dlg.lMessage1->setText("first\nline");
    dlg.Memo1->appendPlainText("SSID      : board");
    EXPECT_EQ(dlg.Memo1->toPlainText(), "SSID      : board");

    // Queued before exec() and fired by its event loop; a direct click here would come before the
    // dialog is running.
    QTimer::singleShot(0, dlg.OKBtn, &QPushButton::click);
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    QTimer::singleShot(0, dlg.CancelBtn, &QPushButton::click);
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    QTimer::singleShot(0, &dlg, [&] { QTest::keyClick(&dlg, Qt::Key_Escape); });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    // Closing the window must count as Cancel, just like Escape, so a caller only has to test for
    // Accepted.
    QTimer::singleShot(0, &dlg, &QDialog::close);
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
}

TEST(ResultDlg, VerdictInPureBlueOrRed)
{
    const struct {
        bool ok;
        QString word;
        QColor color;
    } cases[] = {{true, "OK", QColor(0, 0, 255)}, {false, "NG", QColor(255, 0, 0)}};
    for (const auto& c : cases) {
        TResultDlg dlg(nullptr);
        EXPECT_EQ(dlg.windowTitle(), "Res");
        EXPECT_EQ(dlg.size(), QSize(459, 186));
        dlg.setVerdict(c.ok);
        EXPECT_EQ(dlg.ST1->text(), c.word);
        EXPECT_EQ(dlg.ST1->palette().color(QPalette::WindowText), c.color);
        EXPECT_EQ(dlg.ST1->font().pixelSize(), 64);
        dlg.setExplanation("\nファームウェア書き込みを中止しました。\n\nソフトを再起動し、もう一度書き込みを行ってください。");
        dlg.show();
        // Measured after show(), when the layout has its final sizes; the window may grow beyond
        // its initial 186 pixels to fit the text.
        EXPECT_GE(dlg.ST2->height(), dlg.ST2->sizeHint().height());  // nothing cut off
        EXPECT_GE(dlg.height(), 186);
        QTimer::singleShot(0, dlg.Button1, &QPushButton::click);
        EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    }
}

// A cause longer than the window is wide: even lines inside the window,
// none a lone character, no Latin word or closing mark cut off, and the
// last line clear of the bottom border.
TEST(ResultWindowText, LongLinesBreakEvenlyAndStayOffTheBorder)
{
    const QString causes[] = {
        "PCがI/Fボードのアクセスポイント「XB-RM31-OTA」に接続されませんでした。",
        "「書き込み開始」を押し、案内が出たらPCのWi-Fiを「XB-RM31-OTA」に接続してからOKを押してください。",
        "ケーブルを接続し直してから「書き込み開始」を押してください。COM7 を開き直し、I/Fボードを再確認してから書き込みます。",
        "I/Fボードとのシリアル接続（COM10）が切れました。",
    };
    for (const QString& cause : causes) {
        SCOPED_TRACE(cause.toStdString());
        TResultDlg dlg(nullptr);
        dlg.setVerdict(false);
        dlg.setExplanation("\nファームウェア書き込みを中止しました。\n\n" + cause);
        dlg.show();
        // explanation() gives back the text as it was set, while ST2 holds the copy with line
        // breaks inserted.
        EXPECT_EQ(dlg.explanation(), "\nファームウェア書き込みを中止しました。\n\n" + cause);
        // Splitting yields an empty line, the heading and another empty line before the cause, so
        // the first three entries are skipped.
        const QStringList lines = dlg.ST2->text().split('\n').mid(3);
        // Joining without a separator must restore the cause exactly: wrapping may only insert
        // breaks, never drop a character or a space.
        EXPECT_EQ(lines.join(QString()), cause);
        const QFontMetrics metrics = dlg.ST2->fontMetrics();
        const int width = dlg.ST2->contentsRect().width();
        for (const QString& line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
            EXPECT_GE(line.size(), 4) << line.toStdString();
            // A closing mark may not begin a line, nor an opening bracket end one, as usual in
            // Japanese typesetting.
            EXPECT_FALSE(QString("。、）」").contains(line.front())) << line.toStdString();
            EXPECT_FALSE(QString("「（").contains(line.back())) << line.toStdString();
        }
        // The access point's name must not break after its first hyphen, nor a port name between
        // COM and its number.
        EXPECT_FALSE(dlg.ST2->text().contains("XB-\n") || dlg.ST2->text().contains("COM\n"));
        // What the label needs fits inside it, and it ends above the panel's border.
        EXPECT_LE(dlg.ST2->heightForWidth(dlg.ST2->width()), dlg.ST2->height());
        // QRect::bottom() is the last row inside the label, so adding 1 gives the label's lower
        // edge in the panel's coordinates.
        EXPECT_LE(dlg.ST2->geometry().bottom() + 1, dlg.Panel2->height());
        EXPECT_GE(dlg.ST2->contentsMargins().bottom(), 4);
    }
}

}  // namespace
}  // namespace kf
