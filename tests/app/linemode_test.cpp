// The headless line mode's choice of port: a port that is not there is an
// error, never a silent fall-back to another one.
#include "linemode.h"

#include "clock.h"
#include "mainwindow.h"
#include "opencom1.h"
#include "testpipe.h"

#include <QListWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kf;

namespace {

ComEnumerator twoPorts(const QString& folder)
{
    return {folder, [] {
                return std::vector<SerialDevice>{{QStringLiteral("/dev/ttyS0"), QStringLiteral("")},
                                                 {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("USB Serial")}};
            }};
}

}  // namespace

TEST(LineMode, PortNamedOnTheCommandLineMustBePresentWithoutAWindow)
{
    QTemporaryDir dir;
    TQS7DLKProgAppForm form(dir.filePath(QStringLiteral("KestrelFlashV103")));
    form.Enumerator = twoPorts(form.Enumerator.settingsFolder);

    struct Case {
        const char* port;
        bool headless;
        bool accepted;
    };
    for (const Case c : {Case{"COM97", true, false}, Case{"97", true, false}, Case{"COM1", true, true},
                         Case{"COM97", false, true}}) {  // the window shows its fall-back to the user
        LineOptions options;
        options.headless = c.headless;
        options.port = QString::fromLatin1(c.port);
        QString error;
        EXPECT_EQ(applyLineOptions(form, options, error), c.accepted) << c.port << " " << c.headless;
        if (!c.accepted) {
            EXPECT_TRUE(error.startsWith(QStringLiteral("no such COM port: COM97 (present: COM")))
                << error.toStdString();
            EXPECT_TRUE(error.contains(QStringLiteral("COM2(USB Serial)"))) << error.toStdString();
        }
    }
}

TEST(LineMode, PortWindowThatFellBackToAnotherPortIsDeclined)
{
    QTemporaryDir dir;
    TOpenCom1Dlg dlg(nullptr, twoPorts(dir.path()));
    dlg.LBComPort->clear();
    dlg.LBComPort->addItem(QStringLiteral("COM1(/dev/ttyS0)"));
    dlg.LBComPort->setCurrentRow(0);
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    LinePrompter answers(true, out, nullptr);
    answers.requirePort(QStringLiteral("COM7"));
    EXPECT_EQ(answers.exec(dlg), QDialog::Rejected);
    answers.requirePort(QStringLiteral("COM1"));
    EXPECT_EQ(answers.exec(dlg), QDialog::Accepted);
    std::fclose(out);
}

// Questions without --yes are answered from a pipe: a line each, the last
// one counts without its line ending, and after the end every question is
// declined at once.
TEST(LineMode, QuestionsAreAnsweredFromAPipeUntilItEnds)
{
    test::Pipe pipe;
    ASSERT_NE(pipe.in, nullptr);
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    LinePrompter answers(false, out, pipe.in);
    const MessageRequest question{nullptr, QStringLiteral("続けますか？"), {}, MsgIcon::Question, MsgButtons::YesNo};
    pipe.send("y\nno\n");
    EXPECT_EQ(answers.message(question), MsgAnswer::Yes);
    EXPECT_EQ(answers.message(question), MsgAnswer::No);
    pipe.send("Y");
    pipe.closeWriter();
    EXPECT_EQ(answers.message(question), MsgAnswer::Yes);
    EXPECT_EQ(answers.message(question), MsgAnswer::No);
    EXPECT_TRUE(answers.answersExhausted());
    EXPECT_EQ(answers.watchIdleInput([] {}), nullptr);
    std::fclose(out);
}

// Between two boards what comes answers nothing; the input's end is told,
// and no later question waits for an answer.
TEST(LineMode, InputThatEndsBetweenBoardsEndsTheAnswers)
{
    test::Pipe pipe;
    ASSERT_NE(pipe.in, nullptr);
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    LinePrompter answers(false, out, pipe.in);
    bool ended = false;
    const auto idle = answers.watchIdleInput([&ended] { ended = true; });
    ASSERT_NE(idle, nullptr);
    pipe.send("y\n");
    pipe.closeWriter();
    EXPECT_TRUE(appClock().waitExternalUntil([&ended] { return ended; }, std::chrono::seconds(10)));
    EXPECT_TRUE(answers.answersExhausted());
    const MessageRequest question{nullptr, QStringLiteral("続けますか？"), {}, MsgIcon::Question, MsgButtons::YesNo};
    EXPECT_EQ(answers.message(question), MsgAnswer::No);
    std::fclose(out);
}

// --port /dev/serial/by-id/...: the link names the adapter, whichever tty it
// got this time; the link and its device are one COM number.
TEST(LineMode, ByIdLinkOnTheCommandLineIsTheAdaptersPort)
{
    QTemporaryDir dir;
    const QString byId = dir.filePath(QStringLiteral("by-id"));
    ASSERT_TRUE(QDir().mkpath(byId));
    const QString device = dir.filePath(QStringLiteral("ttyUSB3"));
    QFile f(device);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QString linkName = QStringLiteral("usb-Adapter_A1B2-if00-port0");
    const QString link = QDir(byId).filePath(linkName);
    ASSERT_TRUE(QFile::link(device, link));
    const QString settings = dir.filePath(QStringLiteral("KestrelFlash"));
    ASSERT_TRUE(QDir().mkpath(settings));

    const auto viaLink = comNumberForPort(link, settings, byId);
    ASSERT_TRUE(viaLink);
    EXPECT_EQ(ComTable::load(settings).identityOf(*viaLink), linkName);
    EXPECT_EQ(comNumberForPort(device, settings, byId), viaLink);
    // The adapter comes back as another tty: the link still gives its number.
    const QString moved = dir.filePath(QStringLiteral("ttyUSB4"));
    ASSERT_TRUE(QFile::rename(device, moved));
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(moved, link));
    EXPECT_EQ(comNumberForPort(link, settings, byId), viaLink);
    EXPECT_FALSE(comNumberForPort(dir.filePath(QStringLiteral("by-id/usb-Missing-if00")), settings, byId));
}

TEST(LineMode, LoopAndRecordOptions)
{
    struct Case {
        QStringList args;
        bool accepted;
        bool loop;
        const char* record;
    };
    const QString tool = QStringLiteral("KestrelFlashV103");
    for (const Case& c : {Case{{tool, QStringLiteral("--headless"), QStringLiteral("--loop")}, true, true, ""},
                          Case{{tool, QStringLiteral("--loop")}, false, false, ""},  // a loop needs no windows
                          Case{{tool, QStringLiteral("--record"), QStringLiteral("/tmp/r.csv")}, true, false, "/tmp/r.csv"},
                          Case{{tool, QStringLiteral("--record=")}, false, false, ""},
                          Case{{tool, QStringLiteral("--headless")}, true, false, ""}}) {
        QString error;
        const auto options = parseLineOptions(c.args, error);
        ASSERT_EQ(options.has_value(), c.accepted) << c.args.join(' ').toStdString();
        if (!options) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(options->loop, c.loop);
        EXPECT_EQ(options->record, QString::fromLatin1(c.record));
    }
}

// --join-ap asks this run to join by itself; the saved setting stays as it was.
TEST(LineMode, JoinApOptionIsTheRunsChoiceNotASetting)
{
    QString error;
    const auto with = parseLineOptions({"KestrelFlashV103", "--headless", "--join-ap"}, error);
    ASSERT_TRUE(with) << error.toStdString();
    EXPECT_TRUE(with->joinAp);
    const auto without = parseLineOptions({"KestrelFlashV103", "--headless"}, error);
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->joinAp);

    QTemporaryDir dir;
    TQS7DLKProgAppForm form(dir.filePath(QStringLiteral("KestrelFlashV103")));
    form.Enumerator = twoPorts(form.Enumerator.settingsFolder);
    LineOptions options = *with;
    options.port = "COM1";
    ASSERT_TRUE(applyLineOptions(form, options, error)) << error.toStdString();
    EXPECT_TRUE(form.State.FJoinAp);
    EXPECT_EQ(form.State.opt.fJoinAp, 0);
}
