// The headless line mode's choice of port: a port that is not there is an
// error, never a silent fall-back to another one.
#include "linemode.h"

#include "commandline.h"
#include "clock.h"
#include "mainwindow.h"
#include "portstation.h"
#include "msgdlg1.h"
#include "opencom1.h"
#include "systemport.h"
#include "scriptedprompter.h"
#include "testpipe.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kf;

namespace {

ComEnumerator twoPorts(const QString& folder)
{
    return {folder, [] {
                return std::vector<SerialDevice>{test::systemPort("/dev/ttyS0", "COM1"),
                                                 test::systemPort("/dev/ttyUSB0", "COM2", QStringLiteral("USB Serial"))};
            }};
}

}  // namespace

// Runs applyLineOptions on a real form with a replaced enumerator. The same absent port is refused
// or let through depending on the headless flag alone.
TEST(LineMode, PortNamedOnTheCommandLineMustBePresentWithoutAWindow)
{
    QTemporaryDir dir;
    TQS7DLKProgAppForm form(dir.filePath(QStringLiteral("KestrelFlashV103")));
    // The right side is evaluated first, so the form's own settings folder is carried over into
    // the enumerator that replaces it.
    form.Enumerator = twoPorts(form.Enumerator.settingsFolder);

    struct Case {
        const char* port;
        bool headless;
        bool accepted;
    };
    // COM97 and the bare 97 mean the same number, so both must give an error that says COM97. COM1
    // is accepted because the first fake device holds it.
    for (const Case c : {Case{"COM97", true, false}, Case{"97", true, false}, Case{"COM1", true, true},
                         Case{"COM97", false, true}}) {  // the window shows its fall-back to the user
        LineOptions options;
        options.headless = c.headless;
        options.port = QString::fromLatin1(c.port);
        QString error;
        EXPECT_EQ(applyLineOptions(form, options, error), c.accepted) << c.port << " " << c.headless;
        if (!c.accepted) {
            // The prefix stops inside the first listed name, which leaves the order of the list
            // open. The next check then looks for the second port together with its description in
            // brackets.
            EXPECT_TRUE(error.startsWith(QStringLiteral("no such COM port: COM97 (present: COM")))
                << error.toStdString();
            EXPECT_TRUE(error.contains(QStringLiteral("COM2(USB Serial)"))) << error.toStdString();
        }
    }
}

// Listing the devices reads every tty the system has: the start's check of
// its port and the port window that follows read one listing; a later list
// (a board plugged in meanwhile) is read afresh.
TEST(LineMode, StartListsThePortsOnceForItsCheckAndThePortWindow)
{
    QTemporaryDir dir;
    TQS7DLKProgAppForm form(dir.filePath(QStringLiteral("KestrelFlashV103")));
    int listings = 0;
    const ComEnumerator ports = twoPorts(form.Enumerator.settingsFolder);
    form.Enumerator.listDevices = [&listings, list = ports.listDevices] {
        ++listings;
        return list();
    };
    LineOptions options;
    options.headless = true;
    options.port = "COM2";
    QString error;
    ASSERT_TRUE(applyLineOptions(form, options, error)) << error.toStdString();
    // COM1's line is the system's own description (none on Windows, its device elsewhere).
    const QStringList lines = enumeratePortLines(form.Enumerator);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.last(), QStringLiteral("COM2(USB Serial)"));
    EXPECT_EQ(listings, 1);
    EXPECT_EQ(enumeratePortLines(form.Enumerator).size(), 2);
    EXPECT_EQ(listings, 2);
}

// Puts the port window into the state it has after choosing some other port, then lets the
// prompter compare the selected row with the port that was asked for.
TEST(LineMode, PortWindowThatFellBackToAnotherPortIsDeclined)
{
    QTemporaryDir dir;
    TOpenCom1Dlg dlg(nullptr, portWindowLines(twoPorts(dir.path())));
    // The rows are replaced by hand: a single selected COM1 is what the prompter sees, whatever
    // the constructor put in the list.
    dlg.LBComPort->clear();
    dlg.LBComPort->addItem(QStringLiteral("COM1(/dev/ttyS0)"));
    dlg.LBComPort->setCurrentRow(0);
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // The first argument stands for --yes, so no input stream is needed. It also makes the first
    // result telling: even a run that agrees to everything declines a wrong port.
    LinePrompter answers(true, out, nullptr);
    // With COM7 required and COM1 selected the window ends as Rejected. The same window is
    // accepted once COM1 is required, so the mismatch alone made the difference.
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
    // Without --yes each answer has to come from the pipe; the temporary file only takes the
    // printed questions.
    LinePrompter answers(false, out, pipe.in);
    const MessageRequest question{nullptr, QStringLiteral("続けますか？"), {}, MsgIcon::Question, MsgButtons::YesNo};
    // Both lines are sent at once. The first question may use up just "y" and has to leave "no"
    // for the second, even if the input is read in larger blocks.
    pipe.send("y\nno\n");
    EXPECT_EQ(answers.message(question), MsgAnswer::Yes);
    EXPECT_EQ(answers.message(question), MsgAnswer::No);
    // This answer has no line ending, so only closing the writer completes it. If the pipe stayed
    // open, the next question would go on waiting for the rest of the line.
    pipe.send("Y");
    pipe.closeWriter();
    EXPECT_EQ(answers.message(question), MsgAnswer::Yes);
    // Nothing is left to read by now, so the answer is No without waiting, and from here on the
    // prompter reports its answers as exhausted.
    EXPECT_EQ(answers.message(question), MsgAnswer::No);
    EXPECT_TRUE(answers.answersExhausted());
    // An input that has already ended leaves nothing to watch, hence no watcher.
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

// An empty --port is a mistake, not the settings' port.
TEST(LineMode, EmptyPortOptionIsRefused)
{
    QString error;
    // Both spellings are tried, the value as a separate empty argument and as nothing after the
    // equals sign; they take different ways through the parser's input.
    for (const QStringList& args : {QStringList{"KestrelFlashV103", "--port", ""},
                                    QStringList{"KestrelFlashV103", "--port="}}) {
        EXPECT_FALSE(parseLineOptions(args, error)) << args.join(' ').toStdString();
        EXPECT_TRUE(error.contains("--port")) << error.toStdString();
    }
    // The same option with a real value passes, so the refusals above are due to the empty value.
    const auto options = parseLineOptions({"KestrelFlashV103", "--port", "COM3"}, error);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->port, "COM3");
}

// The rejected text is quoted in the message with its control characters made visible, so the
// error stays on one line and a terminal does not act on it.
TEST(LineMode, PortThatIsNoPortIsNamedInTheError)
{
    QTemporaryDir dir;
    TQS7DLKProgAppForm form(dir.filePath(QStringLiteral("KestrelFlashV103")));
    form.Enumerator = twoPorts(form.Enumerator.settingsFolder);
    LineOptions options;
    options.headless = true;
    // The line feed must come out as \x0A and the escape character as \x1B. The printable rest,
    // [2J, stays as it is.
    options.port = QStringLiteral("/etc/passwd\n\x1b[2J");
    QString error;
    EXPECT_FALSE(applyLineOptions(form, options, error));
    EXPECT_EQ(error, QStringLiteral("not a COM port (COM1 … COM255) or a serial device: /etc/passwd\\x0A\\x1B[2J"));
}

// A line server that cannot be used (here a password in its connection
// text, or a build without the server): the line mode refuses to start; the windows say so and record into
// records.csv only. The password is in neither message.
TEST(LineMode, UnusableLineServerStopsTheLineModeAndIsToldInTheWindows)
{
    for (const bool headless : {true, false}) {
        QTemporaryDir dir;
        TQS7DLKProgAppForm form(dir.filePath(QStringLiteral("KestrelFlashV103")));
        form.Enumerator = twoPorts(form.Enumerator.settingsFolder);
        test::ScriptedPrompter prompts;
        PrompterOverride usePrompts(prompts);
        LineOptions options;
        options.headless = headless;
        options.recordDb = QStringLiteral("host=db.line.test password=Hunter-2");
        QString error;
        EXPECT_EQ(applyLineOptions(form, options, error), !headless) << error.toStdString();
        EXPECT_FALSE(form.Sender);
        const QString said = headless ? error : (prompts.messages.empty() ? QString() : prompts.messages[0].text);
#ifdef KF_RECORD_SERVER
        // Where the password belongs instead.
        EXPECT_TRUE(said.contains(QStringLiteral(".pgpass"))) << said.toStdString();
#else
        // A build without the server says so, whatever the connection text.
        EXPECT_TRUE(said.contains(QStringLiteral("records.csv のみ"))) << said.toStdString();
#endif
        EXPECT_FALSE(said.contains(QStringLiteral("Hunter"))) << said.toStdString();
    }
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
    // --record works with windows too, whereas --loop is refused without --headless. An empty
    // record value is an error, while a missing option simply leaves the field empty.
    for (const Case& c : {Case{{tool, QStringLiteral("--headless"), QStringLiteral("--loop")}, true, true, ""},
                          Case{{tool, QStringLiteral("--loop")}, false, false, ""},  // a loop needs no windows
                          Case{{tool, QStringLiteral("--record"), QStringLiteral("/tmp/r.csv")}, true, false, "/tmp/r.csv"},
                          Case{{tool, QStringLiteral("--record=")}, false, false, ""},
                          Case{{tool, QStringLiteral("--headless")}, true, false, ""}}) {
        QString error;
        const auto options = parseLineOptions(c.args, error);
        // An assertion, not an expectation: the lines below use the options, which exist only when
        // the parse succeeded.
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
#ifdef Q_OS_WIN
    // No way to join by itself there: refused before the board is touched.
    EXPECT_FALSE(applyLineOptions(form, options, error));
    EXPECT_EQ(error, QStringLiteral("--join-ap: 自動で接続できません（このシステムでは使えません）"));
    EXPECT_FALSE(form.State.FJoinAp);
#else
    ASSERT_TRUE(applyLineOptions(form, options, error)) << error.toStdString();
    EXPECT_TRUE(form.State.FJoinAp);
#endif
    EXPECT_EQ(form.State.opt.fJoinAp, 0);
}

// --help and --version end the run at once, whatever else is given.
TEST(LineMode, HelpAndVersionAreAcceptedAlone)
{
    const QString tool = QStringLiteral("KestrelFlashV103");
    QString error;
    // --loop without --headless is an error by itself, so acceptance here shows that --help is
    // given precedence over the checks between options.
    const auto help = parseLineOptions({tool, "--help", "--loop"}, error);
    ASSERT_TRUE(help) << error.toStdString();
    EXPECT_TRUE(help->help);
    const auto version = parseLineOptions({tool, "--version"}, error);
    ASSERT_TRUE(version) << error.toStdString();
    EXPECT_TRUE(version->version);
    EXPECT_FALSE(version->help);
    // Option names must match in full; a longer word that merely begins with help is unknown.
    EXPECT_FALSE(parseLineOptions({tool, "--helpme"}, error));
}

// The help is the option table and the exit-code table: every option the
// parser takes is listed, with its value's name, and every exit code.
TEST(LineMode, HelpListsEveryOptionAndEveryExitCode)
{
    const QString help = helpText();
    for (const LineOptionRow& row : lineOptionTable()) {
        QString shown = "  --" + row.name;
        if (!row.valueName.isEmpty())
            shown += ' ' + row.valueName;
        // What the processes of --ports pass on is no option for people.
        EXPECT_EQ(help.contains(shown + ' '), !row.hidden) << shown.toStdString();
        EXPECT_EQ(help.contains(row.help), !row.hidden) << row.help.toStdString();
        // A list needs its companions (PortsOptions).
        if (std::holds_alternative<QStringList LineOptions::*>(row.field))
            continue;
        QString error;
        // The window's own options go with the window, the others with the line mode.
        const bool window = row.name == "station-window" || row.name == "start";
        QStringList args{"KestrelFlashV103", window ? "--station-window" : "--headless", "--" + row.name};
        if (!row.valueName.isEmpty())
            args << "x";
        EXPECT_TRUE(parseLineOptions(args, error)) << row.name.toStdString() << ": " << error.toStdString();
    }
    for (const char* code : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "11-18", "19", "64", "128+N"})
        EXPECT_TRUE(help.contains(QStringLiteral("\n  %1 ").arg(code))) << code;
    EXPECT_TRUE(versionText().startsWith("KestrelFlashV103 ")) << versionText().toStdString();
    EXPECT_TRUE(versionText().contains("1050DLK00")) << versionText().toStdString();
}

// The production line's options: events, the station, the serial prompt.
TEST(LineMode, ProductionOptions)
{
    struct Case {
        QStringList args;
        bool accepted;
        const char* station;
    };
    const QString tool = QStringLiteral("KestrelFlashV103");
    for (const Case& c : {Case{{tool, "--headless", "--json", "--station", "line-7", "--serial-prompt"}, true, "line-7"},
                          Case{{tool, "--json"}, false, ""},  // the events replace the windows' texts
                          Case{{tool, "--serial-prompt"}, false, ""},
                          Case{{tool, "--headless", "--station= "}, false, ""},
                          Case{{tool, "--headless"}, true, ""}}) {
        QString error;
        const auto options = parseLineOptions(c.args, error);
        ASSERT_EQ(options.has_value(), c.accepted) << c.args.join(' ').toStdString();
        if (options)
            EXPECT_EQ(options->station, QString::fromLatin1(c.station));
        else
            EXPECT_FALSE(error.isEmpty());
    }

    QTemporaryDir dir;
    TQS7DLKProgAppForm form(dir.filePath(QStringLiteral("KestrelFlashV103")));
    form.Enumerator = twoPorts(form.Enumerator.settingsFolder);
    form.State.opt.Station = QStringLiteral("from-settings");
    LineOptions options;
    options.port = "COM1";
    options.station = "line-7";
    QString error;
    ASSERT_TRUE(applyLineOptions(form, options, error)) << error.toStdString();
    EXPECT_EQ(form.Station, QStringLiteral("line-7"));
    EXPECT_EQ(form.State.opt.Station, QStringLiteral("from-settings"));
    EXPECT_FALSE(form.State.FJoinApUnattended);
    options.joinAp = options.yes = true;
#ifdef Q_OS_WIN
    EXPECT_FALSE(applyLineOptions(form, options, error));
    EXPECT_FALSE(form.State.FJoinApUnattended);
#else
    ASSERT_TRUE(applyLineOptions(form, options, error));
    EXPECT_TRUE(form.State.FJoinApUnattended);
#endif
}

// --ports: what can be given with it, and the command line each port's process gets.
TEST(LineMode, PortsOptions)
{
    struct Case {
        QStringList extra;
        bool accepted;
    };
    const QStringList base{"KestrelFlashV103", "--headless", "--yes", "--ports", "COM52,COM53"};
    for (const Case& c : {Case{{}, true},
                          Case{{"--join-ap", "--wifi", "wlan0,wlan1"}, true},
                          Case{{"--wifi", "wlan0,wlan1"}, false},             // the adapters are for the join
                          Case{{"--join-ap", "--wifi", "wlan0"}, false},      // one per port
                          Case{{"--port", "COM7"}, false},
                          Case{{"--serial-prompt"}, false}}) {
        QString error;
        const auto options = parseLineOptions(base + c.extra, error);
        EXPECT_EQ(options.has_value(), c.accepted) << c.extra.join(' ').toStdString() << error.toStdString();
    }
    QString error;
    for (const QStringList& bad : {QStringList{"KestrelFlashV103", "--headless", "--ports", "COM52,COM53"},  // no --yes
                                   QStringList{"KestrelFlashV103", "--headless", "--yes", "--ports", "COM52"},
                                   QStringList{"KestrelFlashV103", "--headless", "--yes", "--ports", "COM5,COM5"},
                                   QStringList{"KestrelFlashV103", "--yes", "--ports", "COM52,COM53"}})
        EXPECT_FALSE(parseLineOptions(bad, error)) << bad.join(' ').toStdString();

    // Without --json too: the station follows each child by its events.
    const auto options = parseLineOptions(base + QStringList{"--loop", "--station", "line 7", "--record",
                                                             "/tmp/r.csv", "--uploader", "/opt/espota.py"},
                                          error);
    ASSERT_TRUE(options) << error.toStdString();
    EXPECT_EQ(options->ports, (QStringList{"COM52", "COM53"}));
    const QStringList child = childArguments(*options, "COM53", "/tmp/t/wifi.lock", {});
    EXPECT_EQ(child, (QStringList{"--headless", "--station-port", "--port", "COM53", "--uploader", "/opt/espota.py",
                                  "--yes", "--loop", "--record", "/tmp/r.csv", "--json", "--station", "line 7",
                                  "--wifi-turn", "/tmp/t/wifi.lock"}));
    // What the child parses is this run's options for one port.
    const auto parsed = parseLineOptions(QStringList{"KestrelFlashV103"} + child, error);
    ASSERT_TRUE(parsed) << error.toStdString();
    EXPECT_EQ(parsed->port, "COM53");
    EXPECT_TRUE(parsed->stationPort);
    EXPECT_EQ(parsed->wifiTurn, "/tmp/t/wifi.lock");
    EXPECT_TRUE(parsed->ports.isEmpty());
}

// The station window answers for every port, so it needs no --yes and may
// ask for serial numbers; it is a window, not the line mode.
TEST(LineMode, StationWindowOptions)
{
    struct Case {
        QStringList args;
        bool accepted;
    };
    const QString tool = QStringLiteral("KestrelFlashV103");
    for (const Case& c : {Case{{tool, "--station-window"}, true},
                          Case{{tool, "--station-window", "--ports", "COM3"}, true},
                          Case{{tool, "--station-window", "--ports", "COM3,COM4", "--serial-prompt", "--start"}, true},
                          Case{{tool, "--station-window", "--ports", "COM1,COM2,COM3,COM4,COM5,COM6,COM7,COM8"}, true},
                          Case{{tool, "--station-window", "--ports", "COM1,COM2,COM3,COM4,COM5,COM6,COM7,COM8,COM9"},
                               false},
                          Case{{tool, "--station-window", "--headless"}, false},
                          Case{{tool, "--station-window", "--json"}, false},
                          Case{{tool, "--station-window", "--port", "COM3"}, false},
                          Case{{tool, "--headless", "--start"}, false},
                          Case{{tool, "--start"}, false}}) {
        QString error;
        const auto options = parseLineOptions(c.args, error);
        EXPECT_EQ(options.has_value(), c.accepted) << c.args.join(' ').toStdString() << " " << error.toStdString();
    }
    QString error;
    auto options = parseLineOptions({tool, "--station-window", "--ports", "COM3,COM4", "--serial-prompt"}, error);
    ASSERT_TRUE(options) << error.toStdString();
    options->json = options->loop = true;
    const QStringList child = childArguments(*options, "COM4", {}, {});
    EXPECT_EQ(child, (QStringList{"--headless", "--station-port", "--port", "COM4", "--loop", "--json",
                                  "--serial-prompt"}));
    EXPECT_TRUE(parseLineOptions(QStringList{tool} + child, error)) << error.toStdString();
}

// What waits for an answer on standard input is told first, whole, with the
// access point's password masked; a question --yes answers waits for nothing.
TEST(LineMode, QuestionsThatWaitForInputAreToldFirst)
{
    for (const bool yes : {false, true}) {
        test::Pipe pipe;
        ASSERT_NE(pipe.in, nullptr);
        FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        LinePrompter answers(yes, out, pipe.in);
        QStringList asked;
        answers.echoAsks([&asked](const QString& kind, const QString& text) { asked << kind + ":" + text; });
        TMsg1Dlg dlg(nullptr);
        dlg.lMessage1->setText(QStringLiteral("join"));
        dlg.lMessage2->setText(QStringLiteral("then OK"));
        dlg.Memo1->appendPlainText(QStringLiteral("SSID      : XB-RM31-OTA"));
        dlg.appendSecretLine(QStringLiteral("Password  : "), QStringLiteral("PelicanBox"));
        pipe.send(yes ? "SN1\n" : "y\nSN1\n");
        EXPECT_EQ(answers.exec(dlg), QDialog::Accepted);
        EXPECT_EQ(answers.askText(QStringLiteral("シリアル番号を読み取ってください:")), QStringLiteral("SN1"));
        QStringList expected;
        if (!yes)
            expected << QStringLiteral("confirm:join\nSSID      : XB-RM31-OTA\nPassword  : ********\nthen OK");
        expected << QStringLiteral("text:シリアル番号を読み取ってください:");
        EXPECT_EQ(asked, expected) << yes;
        std::fclose(out);
    }
}

// Pairs of port name and exit code become one summary line and a line for each port.
TEST(LineMode, PortTallyHasARowPerPort)
{
    // Code 0 counts as OK and 3 as NG, so two ports give OK 1 / NG 1. Each row repeats its code
    // with that code's text.
    EXPECT_EQ(portTallyLines({{"COM52", 0}, {"COM53", 3}}),
              (QStringList{QStringLiteral("集計: 2ポート OK 1 / NG 1"), QStringLiteral("  COM52 OK 0 書き込み完了"),
                           QStringLiteral("  COM53 NG 3 アップローダーのエラー")}));
}
