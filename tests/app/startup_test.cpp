// The main window's start and close against the simulated board.
#include "mainwindow.h"

#include "netadapters.h"
#include "simbench.h"
#include "uploaderfile.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QUuid>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kf;
using namespace std::chrono_literals;
using kf::test::SimBench;

namespace {

class StartUp : public ::testing::Test {
protected:
    explicit StartUp(std::initializer_list<const char*> options = {}) : bench(options) {}

    void SetUp() override
    {
        form = std::make_unique<TQS7DLKProgAppForm>(bench.dir.filePath("KestrelFlashV103"));
        form->Enumerator = bench.enumerator();
        const QString uploader = test::makeUploaderFile(bench.dir.path());
        ASSERT_FALSE(uploader.isEmpty());
        form->State.opt.App_ESPOta = uploader;
        bench.answerPortWindow();
    }

    // Shows the window and lets its start-up sequence run to its end.
    void showAndIdentify()
    {
        form->show();
        appClock().waitUntil([this] { return !form->Sel_firm->text().isEmpty() || !form->isVisible(); }, 120s);
    }

    QByteArray settingsFile() const
    {
        QFile f(form->State.opt.IniPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    SimBench bench;
    std::unique_ptr<TQS7DLKProgAppForm> form;
};

class StartUpSilentBoard : public StartUp {
protected:
    StartUpSilentBoard() : StartUp({"silent"}) {}
};

class StartUpWrongModel : public StartUp {
protected:
    StartUpWrongModel() : StartUp({"model=XB-RM32"}) {}
};

// A board that never answers the target-ID query: identification runs its
// last wait, then fails.
class StartUpNoTargetId : public StartUp {
protected:
    StartUpNoTargetId() : StartUp({"silent-from=0x05"}) {}
};

// A board that refuses the image it gets ("BR").
class StartUpBoardRefusingTheImage : public StartUp {
protected:
    StartUpBoardRefusingTheImage() : StartUp({"report=br"}) {}
};

// Every way a user starts the write: the button, the menu item, Ctrl+S.
void pressWriteEveryWay(TQS7DLKProgAppForm& form)
{
    QApplication::setActiveWindow(&form);  // short-cuts go to the active window
    form.ToolButton2->click();
    form.FileSaveItem->trigger();
    QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier);
    form.FileSave1Execute();  // a click queued before the button was disabled
}

// Frames of the write command: the access-point read and the update-mode command.
bool writeFramesSent(const QStringList& frames)
{
    for (const QString& f : frames)
        if (f.contains(QStringLiteral("45 02 03 71")) || f.contains(QStringLiteral("45 03 0B")))
            return true;
    return false;
}

}  // namespace

TEST_F(StartUp, IdentifiedBoardShowsUploaderAndVersion)
{
    showAndIdentify();
    ASSERT_TRUE(form->isVisible());
    EXPECT_EQ(form->Sel_firm->text(), "Ver : 1050DLK00");
    EXPECT_EQ(form->Sel_espota->text(), form->State.opt.App_ESPOta);
    ASSERT_NE(form->State.TComXDlg, nullptr);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_TRUE(bench.prompts.messages.empty());
}

TEST_F(StartUp, CloseRestoresTheBoardModeAndReleasesTheLink)
{
    showAndIdentify();
    ASSERT_NE(form->State.TComXDlg, nullptr);
    form->State.opt.fNoVerCheck = 0;
    const qsizetype before = bench.framesToBoard().size();
    EXPECT_TRUE(form->close());
    EXPECT_GT(bench.framesToBoard().size(), before);
    EXPECT_EQ(form->State.TComXDlg, nullptr);
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_TRUE(settingsFile().contains("[ComDebug]"));
}

TEST_F(StartUpSilentBoard, BoardNotFoundClosesTheWindowAfterItsMessage)
{
    showAndIdentify();
    EXPECT_FALSE(form->isVisible());
    ASSERT_FALSE(bench.prompts.messages.empty());
    EXPECT_TRUE(bench.prompts.messages.back().text.startsWith(QStringLiteral("I/Fボードの接続を確認できませんでした。")));
    EXPECT_TRUE(form->Sel_firm->text().isEmpty());
    EXPECT_TRUE(settingsFile().contains("[Option]"));  // the close still saved the settings
}

// The port of the settings is gone, the window falls back to COM1: the port
// is named in the message, and the settings keep their port when no board
// answered on COM1, or take COM1 when one did.
TEST_F(StartUpSilentBoard, PortWithoutABoardIsNamedAndNotKept)
{
    form->State.opt.ComPort = 9;
    showAndIdentify();
    ASSERT_FALSE(bench.prompts.messages.empty());
    EXPECT_TRUE(bench.prompts.messages.back().text.endsWith(QStringLiteral("\n\nポート: COM1")));
    EXPECT_TRUE(settingsFile().contains("\nComPort=9")) << settingsFile().toStdString();
}

TEST_F(StartUp, PortWithABoardIsKept)
{
    form->State.opt.ComPort = 9;
    showAndIdentify();
    ASSERT_TRUE(form->isVisible());
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(settingsFile().contains("\nComPort=1")) << settingsFile().toStdString();
}

TEST_F(StartUp, CtrlSStartsTheWriteCommandLikeTheButton)
{
    showAndIdentify();
    ASSERT_NE(form->State.TComXDlg, nullptr);
    QApplication::setActiveWindow(form.get());  // short-cuts go to the active window
    ASSERT_TRUE(form->isActiveWindow());
    const qsizetype before = bench.framesToBoard().size();
    // The access-point prompt is declined: the board is asked for its access
    // point and put back, and the window takes input again.
    QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_GT(bench.framesToBoard().size(), before);
    EXPECT_TRUE(form->isEnabled());
}

TEST_F(StartUpNoTargetId, WriteCommandDoesNothingWhileIdentificationStillRuns)
{
    // While the target-ID query waits for its answer, the user tries to write.
    bool pressed = false;
    auto watch = appClock().createTimer([&] {
        if (pressed || !bench.framesToBoard().join('|').contains(QStringLiteral("45 01 05")))
            return;
        pressed = true;
        EXPECT_FALSE(form->ToolButton2->isEnabled());
        EXPECT_FALSE(form->FileSave1->isEnabled());
        pressWriteEveryWay(*form);
    });
    watch->start(Millis(10));
    showAndIdentify();
    ASSERT_TRUE(pressed);
    EXPECT_FALSE(writeFramesSent(bench.framesToBoard())) << bench.framesToBoard().join('\n').toStdString();
    EXPECT_FALSE(form->isVisible());  // the target-ID failure still closes the program
    ASSERT_FALSE(bench.prompts.messages.empty());
    EXPECT_TRUE(bench.prompts.messages.back().text.startsWith(QStringLiteral("ファームウェアの異常を検出しました。")));
    EXPECT_FALSE(bench.prompts.shownDialogs.contains(QStringLiteral("kf::TMsg1Dlg")));  // no access-point prompt
}

TEST_F(StartUp, WriteCommandFollowsTheButtonOnceTheBoardIsIdentified)
{
    EXPECT_FALSE(form->ToolButton2->isEnabled());
    EXPECT_FALSE(form->FileSave1->isEnabled());
    showAndIdentify();
    ASSERT_TRUE(form->isVisible());
    EXPECT_TRUE(form->ToolButton2->isEnabled());
    EXPECT_TRUE(form->FileSave1->isEnabled());

    // As after an upload that ended OK, NG or in an uploader error: a new
    // write needs a restart, whichever way it is asked for.
    form->SetWriteCommandAvailable(false);
    EXPECT_FALSE(form->FileSaveItem->isVisible());
    EXPECT_FALSE(form->FileSave1->isEnabled());
    const qsizetype before = bench.framesToBoard().size();
    pressWriteEveryWay(*form);
    EXPECT_EQ(bench.framesToBoard().size(), before);
    EXPECT_TRUE(form->isEnabled());

    // As after the time-out outcome: Ctrl+S alone starts the write again.
    form->SetWriteCommandAvailable(true);
    QApplication::setActiveWindow(form.get());
    QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(writeFramesSent(bench.framesToBoard().mid(before)));
}

TEST_F(StartUp, WriteCommandBeforeTheBoardIsFoundDoesNothing)
{
    form->FileSave1Execute();
    EXPECT_TRUE(bench.framesToBoard().isEmpty());
    EXPECT_TRUE(bench.prompts.messages.empty());
    EXPECT_TRUE(form->isEnabled());
}

TEST_F(StartUp, ClosingWhileTheWriteCommandRunsWaitsForItsEnd)
{
    showAndIdentify();
    ASSERT_NE(form->State.TComXDlg, nullptr);
    // The user closes the window while the access-point prompt is up.
    bench.prompts.dialogs.push_back([this](QDialog&) {
        form->close();
        EXPECT_NE(form->State.TComXDlg, nullptr);  // the running sequence still has its link
        return int(QDialog::Rejected);
    });
    form->FileSave1Execute();
    appClock().waitUntil([this] { return !form->isVisible(); }, 10s);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->State.TComXDlg, nullptr);
    EXPECT_TRUE(settingsFile().contains("[Option]"));
}

TEST_F(StartUp, SecondCloseDuringTheBoardRestoreIsTheSameClose)
{
    showAndIdentify();
    ASSERT_NE(form->State.TComXDlg, nullptr);
    form->State.opt.fNoVerCheck = 0;
    // While the close waits for the board's answer, the user asks again; the
    // link must outlive the first close's use of it.
    bool askedAgain = false;
    QMetaObject::invokeMethod(form.get(), [&] { askedAgain = true; form->close(); }, Qt::QueuedConnection);
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(askedAgain);
    EXPECT_EQ(form->State.TComXDlg, nullptr);
}

// A board the window refuses at identification still gets its line in the
// production record, and so does each write command.
TEST_F(StartUpWrongModel, RunStoppedAtIdentificationIsRecorded)
{
    showAndIdentify();
    EXPECT_FALSE(form->isVisible());
    QFile record(form->RecordPath);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(record.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QStringList fields = lines[1].split(QLatin1Char(','));
    ASSERT_EQ(fields.size(), 15) << lines[1].toStdString();
    // No station set, no serial asked, no image written; the run's id.
    EXPECT_EQ(fields.mid(11, 3), QStringList(3, QString()));
    EXPECT_FALSE(QUuid::fromString(fields[14]).isNull()) << lines[1].toStdString();
    EXPECT_EQ(fields.mid(3, 6), QStringList({QStringLiteral("XB-RM32"), QString(), QStringLiteral("1040DLK00"), QString(),
                                             QStringLiteral("16"), QStringLiteral("識別失敗: 対応外のモデル")}));
}

// A start the program's own path refuses (unzipped to a Japanese-named
// folder) writes no file: no settings, no record line with a port nobody
// chose; and the board is never asked anything.
TEST_F(StartUp, StartRefusedByTheProgramPathWritesNothing)
{
    const QDir folder(bench.dir.filePath(QStringLiteral("デスクトップ")));
    if (!folder.mkpath(QStringLiteral(".")))
        GTEST_SKIP() << "no Japanese-named folder here (Wine with code page 932 but no generated ja_JP locale); "
                        "Windows.StartRefusedByAJapanesePathWritesNothing starts the program from one";
    form = std::make_unique<TQS7DLKProgAppForm>(folder.filePath(QStringLiteral("KestrelFlashV103")));
    form->Enumerator = bench.enumerator();
    showAndIdentify();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(QFile::exists(form->State.opt.IniPath));
    EXPECT_FALSE(QFile::exists(form->RecordPath));
    // The settings folder, made when the window is created, stays empty.
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("KestrelFlash"))).entryList(QDir::Files | QDir::Hidden),
              QStringList());
    EXPECT_TRUE(bench.framesToBoard().isEmpty());
}

TEST_F(StartUp, DeclinedWriteCommandIsRecordedAsNotStarted)
{
    showAndIdentify();
    ASSERT_TRUE(form->isVisible());
    bench.prompts.dialogs.push_back([](QDialog&) { return int(QDialog::Rejected); });
    form->FileSave1Execute();
    QFile record(form->RecordPath);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(record.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QStringList fields = lines[1].split(QLatin1Char(','));
    ASSERT_EQ(fields.size(), 15) << lines[1].toStdString();
    // No station set, no serial asked, no image written; the run's id.
    EXPECT_EQ(fields.mid(11, 3), QStringList(3, QString()));
    EXPECT_FALSE(QUuid::fromString(fields[14]).isNull()) << lines[1].toStdString();
    EXPECT_EQ(fields.mid(2, 7), QStringList({QStringLiteral("COM") + QString::number(form->State.opt.ComPort),
                                             QStringLiteral("XB-RM31 rev.B"), QStringLiteral("0x31A7"),
                                             QStringLiteral("1040DLK00"), QString(), QStringLiteral("4"),
                                             QStringLiteral("書き込み開始せず（アクセスポイント情報なし、キャンセル）")}));
}

// The cable pulled while the board's report is due: the write is offered
// again. Back in, the press opens the port again, gives the board its mode
// back and writes it; still out, a box says to restart and the write is
// offered no more.
TEST(StartUpCablePulled, RetryOpensThePortAgainOrSaysToRestartWhereItCannot)
{
    for (const bool back : {true, false}) {
        SCOPED_TRACE(back ? "cable back" : "cable still out");
        SimBench bench{"report=unplug", "once", "restart-delay=1"};
        auto form = std::make_unique<TQS7DLKProgAppForm>(bench.dir.filePath("KestrelFlashV103"));
        form->Enumerator = bench.enumerator();
        form->State.opt.App_ESPOta = QStringLiteral(KF_ESPOTA_PATH);
        bench.answerPortWindow();
        form->show();
        ASSERT_TRUE(appClock().waitUntil([&] { return !form->Sel_firm->text().isEmpty(); }, 120s));
        for (int window = 0; window < 2; ++window)  // the access-point prompt, the result
            bench.prompts.dialogs.push_back([](QDialog&) { return int(QDialog::Accepted); });
        form->FileSave1Execute();
        ASSERT_TRUE(bench.board->unplugged()) << form->Memo1->toPlainText().toStdString();
        EXPECT_TRUE(form->ToolButton2->isEnabled());
        EXPECT_FALSE(form->Memo1->toPlainText().contains(QStringLiteral("再起動")));

        bench.cableBack = back;
        const auto modeCommands = [&bench] { return bench.framesToBoard().filter(QStringLiteral("45 03 01")).size(); };
        const qsizetype modeCommandsBefore = modeCommands();
        const size_t boxesBefore = bench.prompts.messages.size();
        if (back)
            for (int window = 0; window < 2; ++window)
                bench.prompts.dialogs.push_back([](QDialog&) { return int(QDialog::Accepted); });
        form->FileSave1Execute();
        const QString log = form->Memo1->toPlainText();
        if (back) {
            EXPECT_TRUE(log.contains(QStringLiteral("COM1 を開き直しました。"))) << log.toStdString();
            EXPECT_GT(modeCommands(), modeCommandsBefore);  // the recorded mode given back, then the probe
            EXPECT_TRUE(log.endsWith(QStringLiteral("OK:ファームウェア書き込みが正常に完了しました。"))) << log.toStdString();
            EXPECT_EQ(bench.board->state().romVersion, QByteArray("1050DLK00"));
            EXPECT_EQ(bench.prompts.messages.size(), boxesBefore);
        } else {
            ASSERT_EQ(bench.prompts.messages.size(), boxesBefore + 1);
            EXPECT_EQ(bench.prompts.messages.back().text,
                      QStringLiteral("COM1 のI/Fボードに接続し直せませんでした。\n\n"
                                     "ケーブルとI/Fボードの電源を確認してから、ソフトを再起動してください。"));
            EXPECT_FALSE(form->ToolButton2->isEnabled());
            EXPECT_FALSE(form->FileSave1->isEnabled());
        }
        EXPECT_TRUE(form->close());
    }
}

// After an NG the technician writes again without a restart: the write
// first identifies the board on the same port again, and the log says so.
// Every text that names the uploader names the one in use.
TEST_F(StartUpBoardRefusingTheImage, AfterAnNgTheWriteIdentifiesTheBoardAgainAndIsOfferedAgain)
{
    form->State.opt.App_ESPOta = QStringLiteral(KF_ESPOTA_PATH);
    // A PC address in the board's network: the uploader's error words are the board's refusal only.
    form->Environment.adapters = [] {
        return std::vector<NetAdapter>{NetAdapter{"wlan0", true, {QHostAddress("192.168.0.3")}}};
    };
    const QString uploader = QFileInfo(QStringLiteral(KF_ESPOTA_PATH)).fileName();  // kf-espota(.exe)
    showAndIdentify();
    ASSERT_TRUE(form->isVisible());
    EXPECT_EQ(form->StaticText1->text(), QStringLiteral("実行ファイル(") + uploader + QStringLiteral(")"));
    EXPECT_EQ(form->N7->toolTip(), uploader + QStringLiteral("の再設定"));
    const QString port = QStringLiteral("COM") + QString::number(form->State.opt.ComPort);
    const auto updateModeCommands = [this] { return bench.framesToBoard().filter(QStringLiteral("45 03 0B")).size(); };
    for (int write = 1; write <= 2; ++write) {
        for (int window = 0; window < 2; ++window)  // the access-point prompt, the result
            bench.prompts.dialogs.push_back([](QDialog&) { return int(QDialog::Accepted); });
        form->FileSave1Execute();
        EXPECT_EQ(updateModeCommands(), write);
        EXPECT_TRUE(form->ToolButton2->isEnabled()) << write;
        EXPECT_TRUE(form->FileSave1->isEnabled()) << write;
    }
    const QString log = form->Memo1->toPlainText();
    EXPECT_EQ(log.count(QStringLiteral("「書き込み開始」で、") + port +
                        QStringLiteral(" のI/Fボードを再確認してから書き込みをやり直せます。")),
              2)
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("I/Fボードを再確認します（") + port + QStringLiteral("）。")), 1);
    EXPECT_EQ(log.count(QStringLiteral("DLK-ROMVer : 1040DLK00")), 2);  // at the start, and before the second write
    EXPECT_FALSE(log.contains(QRegularExpression(QStringLiteral("(?<!kf-)espota\\.exe"))));

    // Each write has its line, with the board's refusal as its cause.
    QFile record(form->RecordPath);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(record.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    for (const QString& line : lines.mid(1))
        EXPECT_TRUE(line.contains(QStringLiteral(",1,中止（失敗の報告、バージョン不一致、接続なし）,"
                                                 "I/Fボードが受け取ったファームウェアを拒否しました（報告「BR」）。")))
            << line.toStdString();

    EXPECT_TRUE(form->close());
    EXPECT_EQ(bench.board->state().modeWord, 0x0102);
}
