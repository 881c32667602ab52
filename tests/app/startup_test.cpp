// The main window's start and close against the simulated board.
#include "mainwindow.h"

#include "simbench.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTest>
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
        const QString uploader = bench.dir.filePath("espota.py");
        QFile f(uploader);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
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
