// The whole journey in a real display: the real windows, clicked as a user
// clicks them, against the board simulator, with the real uploader.
#include "boardsimulator.h"
#include "droplineedit.h"
#include "guage1.h"
#include "mainwindow.h"
#include "memorytransport.h"
#include "msgdlg1.h"
#include "opencom1.h"
#include "input1.h"
#include "launchcheck.h"
#include "options.h"
#include "passworddlg.h"
#include "qttranslation.h"
#include "result1.h"
#include "serialfactory.h"
#include "windowdriver.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTranslator>
#include <gtest/gtest.h>

using namespace kf;
using namespace kf::test;
using namespace std::chrono_literals;

namespace {

constexpr Millis kIdentifyLimit = 60s;
constexpr Millis kUpdateLimit = 150s;  // the update's own waits end well before
constexpr Millis kCloseLimit = 30s;

// What the result window showed.
struct Verdict {
    QString title;
    QString text;
    QString explanation;
    QColor colour;
    bool drawnInColour = false;
};

// Whether the label's text is drawn on the screen in exactly this colour.
bool drawnIn(QLabel& label, const QColor& colour)
{
    const QImage image = label.grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

class GuiJourney : public ::testing::Test {
protected:
    // The board on the link's serial line, the window on a settings folder
    // of its own, the real uploader.
    void start(std::initializer_list<const char*> boardOptions)
    {
        ASSERT_TRUE(dir.isValid());
        // As the program's start does: Qt's own buttons and dialogs in Japanese.
        if (!QCoreApplication::instance()->findChild<QTranslator*>()) {
            ASSERT_TRUE(installQtJapanese(*QCoreApplication::instance()));
        }
        sim::SimConfig config;
        // A loopback address of this process's own for the board's update port.
        boardIp = QStringLiteral("127.%1.200.1").arg(QCoreApplication::applicationPid() % 250 + 1);
        ASSERT_TRUE(sim::applyOption(config, QStringLiteral("ip=") + boardIp));
        for (const char* option : boardOptions)
            ASSERT_TRUE(sim::applyOption(config, QString::fromLatin1(option))) << option;
        board = std::make_unique<sim::BoardSimulator>(config);
        cable = std::make_unique<SerialFactoryOverride>([this](int) -> std::unique_ptr<Transport> {
            auto [programEnd, boardEnd] = MemoryPort::createPair();
            // A line opened again after a pull: the cable is back in.
            if (board->unplugged())
                board->plugIn(boardEnd.get());
            else
                board->attach(boardEnd.get());
            boardEnds.push_back(std::move(boardEnd));
            return std::move(programEnd);
        });

        form = std::make_unique<TQS7DLKProgAppForm>(dir.filePath(QStringLiteral("KestrelFlashV103")));
        form->Enumerator.listDevices = [] {
            return std::vector<SerialDevice>{{QStringLiteral("/dev/null"), QStringLiteral("Simulated board")}};
        };
        form->State.opt.App_ESPOta = QStringLiteral(KF_ESPOTA);
    }

    // Shows the window; the port window comes up, Open is clicked, and the
    // board is identified.
    void showAndIdentify()
    {
        ASSERT_NO_FATAL_FAILURE(showUntilIdentified());
        ASSERT_TRUE(form->isVisible()) << log().join('\n').toStdString();
        ASSERT_EQ(ports.size(), 1);
        EXPECT_TRUE(ports.first().startsWith(QStringLiteral("COM1"))) << ports.first().toStdString();
        EXPECT_EQ(form->Sel_espota->text(), QStringLiteral(KF_ESPOTA));
        screenshot(*form, QStringLiteral("journey_mainwindow.png"));
    }

    // Shows the window, answers the port window with Open (the ports it
    // listed kept), and waits until the board is identified or the window closed.
    void showUntilIdentified()
    {
        driver.on<TOpenCom1Dlg>([this](TOpenCom1Dlg& d) {
            for (int i = 0; i < d.LBComPort->count(); ++i)
                ports << d.LBComPort->item(i)->text();
            screenshot(d, QStringLiteral("journey_opencom.png"));
            click(d.OKBtn);
            return true;
        });
        form->show();
        ASSERT_TRUE(appClock().waitUntil(
            [this] { return form->Sel_firm->text() == QStringLiteral("Ver : 1050DLK00") || !form->isVisible(); },
            kIdentifyLimit));
    }

    // Clicks "書き込み開始", joins the access point when asked, and waits for
    // the result window and the sequence's end.
    void write(const QString& resultShot)
    {
        driver.on<TMsg1Dlg>([this](TMsg1Dlg& d) {
            apPrompt = d.Memo1->toPlainText();
            screenshot(d, QStringLiteral("journey_ap_prompt.png"));
            click(d.OKBtn);
            return true;
        });
        driver.on<TGuage1Dlg>([this](TGuage1Dlg& d) {
            // The upload's wait is the one that shows "書き込み中".
            if (!d.CT->isVisible())
                return false;
            uploadProgressSeen = true;
            // With the uploader's figures, when it prints them in time.
            if (!d.ProgressText->isVisible())
                return false;
            screenshot(d, QStringLiteral("journey_progress.png"));
            return true;
        });
        resultShown = false;
        logBefore = log().size();
        driver.on<TResultDlg>([this, resultShot](TResultDlg& d) {
            verdict = {d.windowTitle(), d.ST1->text(), d.explanation(), d.ST1->palette().color(QPalette::WindowText),
                       drawnIn(*d.ST1, d.ST1->palette().color(QPalette::WindowText))};
            resultShown = true;
            // The last line of the explanation clear of the window's bottom border.
            textFits = d.ST2->heightForWidth(d.ST2->width()) <= d.ST2->height() &&
                       d.ST2->geometry().bottom() < d.Panel2->height();
            if (!resultShot.isEmpty())
                screenshot(d, resultShot);
            click(d.Button1);
            return true;
        });
        // Queued: the click runs the whole update, while this waits.
        QToolButton* start = form->ToolButton2;
        QMetaObject::invokeMethod(start, [start] { click(start); }, Qt::QueuedConnection);
        const bool ended = appClock().waitUntil(
            [this] { return resultShown && form->isEnabled() && !QApplication::activeModalWidget(); }, kUpdateLimit);
        ASSERT_TRUE(ended) << log().join('\n').toStdString();
    }

    QStringList log() const { return form->Memo1->toPlainText().split('\n'); }

    // After an NG: the log's last line and the result window's last line say
    // the one next step, no line of either says to restart, and the write is
    // offered again.
    void expectOneNextStep(const QString& nextStep)
    {
        const QStringList lines = log();
        EXPECT_EQ(lines.last(), nextStep) << lines.join('\n').toStdString();
        EXPECT_TRUE(verdict.explanation.endsWith("\n" + nextStep)) << verdict.explanation.toStdString();
        EXPECT_FALSE(verdict.explanation.contains("再起動")) << verdict.explanation.toStdString();
        const QStringList run = lines.mid(logBefore);
        EXPECT_TRUE(run.filter("再起動").isEmpty()) << run.filter("再起動").join('\n').toStdString();
        EXPECT_TRUE(textFits);
        EXPECT_TRUE(form->ToolButton2->isEnabled());
    }

    // The write offered again, pressed: it ends in OK, the board written.
    void retryEndsInOk()
    {
        ASSERT_NO_FATAL_FAILURE(write(QString()));
        EXPECT_EQ(verdict.text, QStringLiteral("OK")) << log().join('\n').toStdString();
        EXPECT_EQ(board->state().romVersion, QByteArray("1050DLK00"));
        EXPECT_EQ(board->state().modeWord, 0x0102);
    }

    // A failed write with a known cause, through to the close.
    void expectCauseShown(const char* boardOption, const QString& shot, const QString& explanationStart,
                          const QString& cause);

    // Closes the window as the menu's 終了 does.
    void closeWindow()
    {
        form->FileExit1Execute();
        ASSERT_TRUE(appClock().waitUntil([this] { return !form->isVisible(); }, kCloseLimit));
    }

    QByteArray settingsFile() const
    {
        QFile f(form->State.opt.IniPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void TearDown() override { EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('\n').toStdString(); }

    QTemporaryDir dir;
    QString boardIp;
    std::unique_ptr<sim::BoardSimulator> board;
    std::vector<std::unique_ptr<MemoryPort>> boardEnds;
    std::unique_ptr<SerialFactoryOverride> cable;
    std::unique_ptr<TQS7DLKProgAppForm> form;
    WindowDriver driver;
    QStringList ports;  // as the port window listed them
    QString apPrompt;
    bool uploadProgressSeen = false;
    Verdict verdict;
    bool resultShown = false;
    bool textFits = false;
    qsizetype logBefore = 0;  // the log's lines before the last write
};

}  // namespace

TEST_F(GuiJourney, BoardIsWrittenAndShowsOkInBlue)
{
    ASSERT_NO_FATAL_FAILURE(start({}));
    ASSERT_NO_FATAL_FAILURE(showAndIdentify());
    EXPECT_EQ(board->state().romVersion, QByteArray("1040DLK00"));

    ASSERT_NO_FATAL_FAILURE(write(QStringLiteral("journey_result_ok.png")));
    EXPECT_EQ(apPrompt, QStringLiteral("SSID      : XB-RM31-OTA\nPassword  : PelicanBox"));
    EXPECT_TRUE(uploadProgressSeen);
    EXPECT_EQ(verdict.title, QStringLiteral("書き込み結果"));
    EXPECT_EQ(verdict.text, QStringLiteral("OK"));
    EXPECT_EQ(verdict.colour, QColor(0, 0, 255));
    EXPECT_TRUE(verdict.drawnInColour);
    EXPECT_EQ(verdict.explanation, QStringLiteral("\nファームウェア書き込みが正常に完了しました。"));
    EXPECT_TRUE(log().contains(QStringLiteral("OK:ファームウェア書き込みが正常に完了しました。")))
        << log().join('\n').toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("DLK-ROMVer : 1050DLK00")));
    EXPECT_EQ(board->state().romVersion, QByteArray("1050DLK00"));
    EXPECT_EQ(board->state().modeWord, 0x0102);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("KestrelFlash/UOf.bin"))));
    EXPECT_TRUE(settingsFile().isEmpty());  // nothing is saved before the close

    ASSERT_NO_FATAL_FAILURE(closeWindow());
    EXPECT_EQ(board->state().modeWord, 0x0102);
    const QByteArray saved = settingsFile();
    EXPECT_TRUE(saved.contains("[Option]")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("App_ESPOta=" KF_ESPOTA)) << saved.toStdString();
}

TEST_F(GuiJourney, BoardReportingBrShowsNgInRedAndKeepsItsMode)
{
    ASSERT_NO_FATAL_FAILURE(start({"report=br", "once"}));
    ASSERT_NO_FATAL_FAILURE(showAndIdentify());

    ASSERT_NO_FATAL_FAILURE(write(QStringLiteral("journey_result_ng.png")));
    EXPECT_EQ(verdict.text, QStringLiteral("NG"));
    EXPECT_EQ(verdict.colour, QColor(255, 0, 0));
    EXPECT_TRUE(verdict.drawnInColour);
    const QString nextStep = QStringLiteral("「書き込み開始」で、COM1 のI/Fボードを再確認してから書き込みをやり直せます。");
    EXPECT_EQ(verdict.explanation,
              QStringLiteral("\nファームウェア書き込みを中止しました。\n\nI/Fボードが受け取ったファームウェアを拒否しました（報告「BR」）。\n"
                             "もう一度書き込みを行ってください。\n") + nextStep);
    expectOneNextStep(nextStep);
    EXPECT_TRUE(log().contains(QStringLiteral("NG:ファームウェアの書き込みを中止しました。")))
        << log().join('\n').toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("OK:ファームウェア書き込みが正常に完了しました。")));
    EXPECT_EQ(board->state().modeWord, 0x0102);
    // The write is offered again, without a restart, and then succeeds.
    ASSERT_NO_FATAL_FAILURE(retryEndsInOk());

    ASSERT_NO_FATAL_FAILURE(closeWindow());
    EXPECT_EQ(board->state().modeWord, 0x0102);
    EXPECT_TRUE(settingsFile().contains("[Option]"));
}

// The result window names the cause and what to do, and the uploader in
// use; the write is offered again.
void GuiJourney::expectCauseShown(const char* boardOption, const QString& shot, const QString& explanationStart,
                                  const QString& cause)
{
    ASSERT_NO_FATAL_FAILURE(start({boardOption, "once"}));
    ASSERT_NO_FATAL_FAILURE(showAndIdentify());
    form->State.opt.Prog_WAIT_TIME = 8000;
    ASSERT_NO_FATAL_FAILURE(write(shot));
    EXPECT_EQ(verdict.text, QStringLiteral("NG"));
    EXPECT_TRUE(verdict.explanation.startsWith(explanationStart)) << verdict.explanation.toStdString();
    EXPECT_TRUE(verdict.explanation.contains(cause)) << verdict.explanation.toStdString();
    EXPECT_FALSE(log().join('\n').contains(QStringLiteral("espota.exe")));
    EXPECT_EQ(form->StaticText1->text(), QStringLiteral("実行ファイル(kf-espota)"));
    EXPECT_EQ(board->state().modeWord, 0x0102);
    expectOneNextStep(QStringLiteral("「書き込み開始」で、COM1 のI/Fボードを再確認してから書き込みをやり直せます。"));
}

// The technician corrects the upload password where the cause says, and
// the write offered again succeeds.
TEST_F(GuiJourney, WrongPasswordShowsItsCause)
{
    ASSERT_NO_FATAL_FAILURE(expectCauseShown("password=OTHER", QStringLiteral("journey_result_ng_password.png"),
                                             QStringLiteral("\nkf-espotaでエラーが発生しました。\n\n"),
                                             QStringLiteral("I/Fボードがアップロード用パスワードを受け付けませんでした。\n"
                                                            "「設定」→「パスワード設定」で確認してください。")));
    QStringList labels;
    driver.on<TPasswordDlg>([&labels](TPasswordDlg& d) {
        for (const QLabel* l : d.findChildren<QLabel*>())
            labels << l->text();
        screenshot(d, QStringLiteral("journey_password.png"));
        d.EFUploadPassword->setText(QStringLiteral("OTHER"));
        click(d.OKBtn);
        return true;
    });
    // No secret store here: the box says the change holds for this run.
    driver.on<QMessageBox>([](QMessageBox& box) {
        EXPECT_TRUE(box.text().startsWith(QStringLiteral("パスワードを保存できませんでした。"))) << box.text().toStdString();
        box.accept();
        return true;
    });
    form->PasswordItem->trigger();
    EXPECT_TRUE(labels.contains(QStringLiteral("アップロード用パスワード"))) << labels.join('|').toStdString();
    ASSERT_NO_FATAL_FAILURE(retryEndsInOk());
    ASSERT_NO_FATAL_FAILURE(closeWindow());
}

TEST_F(GuiJourney, MissingReportShowsItsCause)
{
    ASSERT_NO_FATAL_FAILURE(expectCauseShown("report=none", QStringLiteral("journey_result_ng_no_report.png"),
                                             QStringLiteral("\nタイムアウトしました。\n\nアップロード後 "),
                                             QStringLiteral("秒、I/Fボードから書き込み結果の報告がありません。\n"
                                                            "I/Fボードの電源とシリアル接続を確認してください。")));
    ASSERT_NO_FATAL_FAILURE(retryEndsInOk());
    ASSERT_NO_FATAL_FAILURE(closeWindow());
}

// The PC never joined: what to do next, and the join wait said in Japanese
// what it waited for; the next write, joined, succeeds.
TEST_F(GuiJourney, PcThatNeverJoinedIsToldHowToJoin)
{
    ASSERT_NO_FATAL_FAILURE(start({"never-join", "once"}));
    ASSERT_NO_FATAL_FAILURE(showAndIdentify());
    form->State.opt.CONECT_WAIT_TIME = 6000;
    QString waitLine;
    driver.on<TGuage1Dlg>([&waitLine](TGuage1Dlg& d) {
        if (d.Label1->text() != QStringLiteral("------- Check WiFi AP Connection ----------") ||
            !d.ProgressText->isVisible())
            return false;
        waitLine = d.ProgressText->text();
        screenshot(d, QStringLiteral("journey_join_wait.png"));
        return true;
    });
    ASSERT_NO_FATAL_FAILURE(write(QStringLiteral("journey_result_ng_never_joined.png")));
    EXPECT_TRUE(waitLine.startsWith(QStringLiteral("PCのWi-Fi接続を待っています（残り "))) << waitLine.toStdString();
    EXPECT_EQ(verdict.text, QStringLiteral("NG"));
    EXPECT_TRUE(verdict.explanation.contains(
        QStringLiteral("PCがI/Fボードのアクセスポイント「XB-RM31-OTA」に接続されませんでした。")))
        << verdict.explanation.toStdString();
    expectOneNextStep(
        QStringLiteral("「書き込み開始」を押し、案内が出たらPCのWi-Fiを「XB-RM31-OTA」に接続してからOKを押してください。"));
    ASSERT_NO_FATAL_FAILURE(retryEndsInOk());
    ASSERT_NO_FATAL_FAILURE(closeWindow());
}

// The cable pulled as the upload starts: the window says to plug it in
// again and press the button; pressed, the port is opened again, the board
// gets its mode back, is identified again and written.
TEST_F(GuiJourney, CablePulledDuringTheUploadIsWrittenAfterItIsBack)
{
    ASSERT_NO_FATAL_FAILURE(start({"unplug=upload", "once", "restart-delay=1"}));
    ASSERT_NO_FATAL_FAILURE(showAndIdentify());
    ASSERT_NO_FATAL_FAILURE(write(QStringLiteral("journey_result_ng_cable.png")));
    EXPECT_EQ(verdict.text, QStringLiteral("NG"));
    EXPECT_TRUE(verdict.explanation.contains(QStringLiteral("I/Fボードとのシリアル接続（COM1）が切れました。")))
        << verdict.explanation.toStdString();
    expectOneNextStep(QStringLiteral("ケーブルを接続し直してから「書き込み開始」を押してください。"
                                     "COM1 を開き直し、I/Fボードを再確認してから書き込みます。"));
    EXPECT_TRUE(board->unplugged());
    ASSERT_NO_FATAL_FAILURE(retryEndsInOk());
    EXPECT_TRUE(log().contains(QStringLiteral("COM1 を開き直しました。"))) << log().join('\n').toStdString();
    ASSERT_NO_FATAL_FAILURE(closeWindow());
}

// The board came back in another firmware family: the window says so and
// what to do, and the write is not offered again.
TEST_F(GuiJourney, BoardTurnedToAnotherFamilyIsNotOfferedAgain)
{
    ASSERT_NO_FATAL_FAILURE(start({"version-after=1050DLK01"}));
    ASSERT_NO_FATAL_FAILURE(showAndIdentify());
    ASSERT_NO_FATAL_FAILURE(write(QStringLiteral("journey_result_ng_other_family.png")));
    EXPECT_EQ(verdict.text, QStringLiteral("NG"));
    const QString step =
        QStringLiteral("このツールではこのI/Fボードに書き込めません。お使いのI/Fボード対応のツールをお使いください。");
    EXPECT_TRUE(verdict.explanation.contains(QStringLiteral("「1050DLK01」は、このツールが書き込むファームウェア「1050DLK00」と")))
        << verdict.explanation.toStdString();
    EXPECT_TRUE(verdict.explanation.endsWith(step)) << verdict.explanation.toStdString();
    EXPECT_EQ(log().last(), step);
    EXPECT_FALSE(verdict.explanation.contains(QStringLiteral("もう一度")));
    EXPECT_TRUE(textFits);
    EXPECT_FALSE(form->ToolButton2->isEnabled());
    EXPECT_FALSE(form->FileSave1->isEnabled());
    ASSERT_NO_FATAL_FAILURE(closeWindow());
}

// Qt's own windows speak Japanese: the USB-mode question, the "SUM EEROR" box,
// the uploader chooser's cancel confirmation and its file chooser, on a first
// start where the board answers no mode query and garbles its restart answer,
// and the uploader has not been located yet.
TEST_F(GuiJourney, FirstStartShowsQtsOwnDialogsInJapanese)
{
    ASSERT_NO_FATAL_FAILURE(start({"nack=0x00", "bad-sum=0x0A"}));
    form->State.opt.App_ESPOta = dir.filePath(QStringLiteral("espota.py"));  // not there

    struct Box {
        QString text;
        QStringList buttons;
    };
    std::vector<Box> boxes;
    driver.on<QMessageBox>([&boxes](QMessageBox& box) {
        Box seen{box.text(), {}};
        for (QAbstractButton* b : box.buttons())
            seen.buttons << b->text();
        boxes.push_back(seen);
        if (box.text().startsWith(QStringLiteral("SUM EEROR"))) {
            screenshot(box, QStringLiteral("journey_sum_error.png"));
            click(box.button(QMessageBox::Yes));
        } else if (box.text().contains(QStringLiteral("USBモードに変更して再接続しますか"))) {
            screenshot(box, QStringLiteral("journey_usb_mode_question.png"));
            click(box.button(QMessageBox::Yes));
        } else if (box.text().contains(QStringLiteral("中止しますか"))) {
            screenshot(box, QStringLiteral("journey_cancel_confirmation.png"));
            click(box.button(QMessageBox::No));
        } else {
            box.reject();
        }
        return true;
    });
    // The boxes of this journey are all expected; any other is a fault.
    const auto unexpectedBoxes = [&boxes] {
        QStringList texts;
        for (const Box& b : boxes)
            if (!b.text.startsWith(QStringLiteral("SUM EEROR")) && !b.text.contains(QStringLiteral("USBモード")) &&
                !b.text.contains(QStringLiteral("中止しますか")))
                texts << b.text;
        return texts;
    };
    // The chooser: Cancel, then (after "No" to giving up) browse for the
    // uploader, then OK.
    int step = 0;
    driver.on<TInputDlg1>([&step](TInputDlg1& d) {
        if (step == 0) {
            step = 1;
            click(d.Button2);
        } else if (step == 1) {
            step = 2;
            QToolButton* browse = d.SB1;  // opens a modal window: queued
            QMetaObject::invokeMethod(browse, [browse] { click(browse); }, Qt::QueuedConnection);
        } else if (d.EF1->text() == QStringLiteral(KF_ESPOTA)) {
            click(d.Button1);
            return true;
        }
        return false;
    });
    QStringList chooserLabels;
    driver.on<QFileDialog>([&chooserLabels](QFileDialog& d) {
        for (const QLabel* l : d.findChildren<QLabel*>())
            chooserLabels << l->text();
        for (const QAbstractButton* b : d.findChildren<QAbstractButton*>())
            chooserLabels << b->text();
        screenshot(d, QStringLiteral("journey_file_chooser.png"));
        // The path typed into the name box, and Open clicked.
        auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = d.findChild<QDialogButtonBox*>();
        EXPECT_TRUE(name && buttons);
        if (!name || !buttons) {
            d.reject();
            return true;
        }
        name->setText(QStringLiteral(KF_ESPOTA));
        click(buttons->button(QDialogButtonBox::Open));
        return true;
    });

    ASSERT_NO_FATAL_FAILURE(showAndIdentify());
    const auto shown = [&boxes](const QString& start) {
        for (const Box& b : boxes)
            if (b.text.startsWith(start))
                return b.buttons;
        return QStringList{QStringLiteral("(not shown)")};
    };
    EXPECT_EQ(shown(QStringLiteral("I/Fボードに接続できませんでした。")), QStringList({"はい(&Y)", "いいえ(&N)"}));
    EXPECT_EQ(shown(QStringLiteral("ファームウェア書き込みは完了していません。")), QStringList({"はい(&Y)", "いいえ(&N)"}));
    EXPECT_TRUE(chooserLabels.contains(QStringLiteral("ファイル名(&N):"))) << chooserLabels.join('|').toStdString();
    EXPECT_TRUE(chooserLabels.contains(QStringLiteral("キャンセル"))) << chooserLabels.join('|').toStdString();
    EXPECT_EQ(step, 2);
    // The close restarts the board (it ran in USB mode), whose answer comes garbled.
    ASSERT_NO_FATAL_FAILURE(closeWindow());
    EXPECT_EQ(shown(QStringLiteral("SUM EEROR")), QStringList({"はい(&Y)"}));
    EXPECT_TRUE(unexpectedBoxes().isEmpty()) << unexpectedBoxes().join('\n').toStdString();
}

// The uploader the settings name is gone and the bundled one lies beside the
// tool: the path window comes at once, before the port window and before any
// frame to the board, says which file is missing and offers the bundled one;
// OK takes it and the start goes on to identify the board.
TEST_F(GuiJourney, MissingUploaderIsAskedForBeforeTheBoardIsTouched)
{
    ASSERT_NO_FATAL_FAILURE(start({}));
    const QString gone = dir.filePath(QStringLiteral("tools/espota.py"));
    form->State.opt.App_ESPOta = gone;
    const QString bundled = dir.filePath(bundledUploaderName());
    ASSERT_TRUE(QFile::copy(QStringLiteral(KF_ESPOTA), bundled));
    QString problem, offered;
    bool portWindowBefore = true;
    int framesBefore = -1;
    driver.on<TInputDlg1>([&](TInputDlg1& d) {
        problem = d.STProblem->isVisible() ? d.STProblem->toolTip() : QString();
        offered = d.EF1->text();
        portWindowBefore = !ports.isEmpty();
        framesBefore = int(boardEnds.size());
        screenshot(d, QStringLiteral("journey_uploader_missing.png"));
        click(d.Button1);
        return true;
    });
    ASSERT_NO_FATAL_FAILURE(showUntilIdentified());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(problem, QStringLiteral("アップローダーがありません: ") + QDir::toNativeSeparators(gone));
    EXPECT_EQ(offered, QDir::toNativeSeparators(bundled));
    EXPECT_FALSE(portWindowBefore);
    EXPECT_EQ(framesBefore, 0);  // no serial line was opened yet
    EXPECT_EQ(form->State.opt.App_ESPOta, QDir::toNativeSeparators(bundled));
    EXPECT_TRUE(log().contains(QStringLiteral("アップローダーがありません: ") + QDir::toNativeSeparators(gone)));
    ASSERT_NO_FATAL_FAILURE(closeWindow());
}
