#include "prompter.h"
#include "scriptedprompter.h"
#include "scriptfile.h"
#include "standin.h"
#include "toolrun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

using namespace kf;
using namespace std::chrono_literals;
using kf::test::ToolRun;

namespace {
// The stand-in program running the given steps (tests/support/standin.cpp).
ToolCommand standIn(const QStringList& steps)
{
    return {test::standInPath(), steps};
}
}  // namespace

TEST(RunToolCommand, LoneLineEndStillEndsItsLineInTheLog)
{
    // The public uploader ends its row of invitation dots with a write of
    // its own: the line must end there, whatever the chunks were.
    ToolRun run;
    EXPECT_TRUE(run(standIn({"out:Sending invitation ..", "pause:200", "out:\n", "pause:200", "out:Authenticating...OK\n"})));
    EXPECT_EQ(run.memo.lines, (QStringList{"Sending invitation ..", "Authenticating...OK"}));
    EXPECT_EQ(run.output.join(QString()), "Sending invitation ..Authenticating...OK\n");  // the lone byte is not output
}

TEST(RunToolCommand, SilentToolEndsWithTrueAndNoOutput)
{
    ToolRun run;
    EXPECT_TRUE(run(standIn({"exit:3"})));
    EXPECT_TRUE(run.output.isEmpty());
    EXPECT_TRUE(run.espotaOk);
    EXPECT_FALSE(run.lastDot.isEmpty());
}

TEST(RunToolCommand, OneByteChunkIsDropped)
{
    ToolRun run;
    EXPECT_TRUE(run(standIn({"out:x"})));
    EXPECT_TRUE(run.output.isEmpty());
    EXPECT_EQ(run.memo.lineCount(), 0);
}

TEST(RunToolCommand, ErrorWordsDecideTheUploaderFlagAndTheAdapterCheck)
{
    struct Case {
        const char* script;
        std::optional<bool> wifi;
        bool espotaOk;
        bool errorReported;
        int checks;
        int forcedLines;
    };
    const Case cases[] = {
        {"out:an error here\n", true, true, false, 0, 0},
        {"out:12:00:01 [Error]: x\n", true, false, false, 0, 0},
        {"out:12:00:01 [ERROR]: No response\n", true, false, true, 1, 0},
        {"out:12:00:01 [ERROR]: No response\n", false, false, true, 1, 3},
        // A check that could not run (no board address to look for) says nothing.
        {"out:12:00:01 [ERROR]: No response\n", std::nullopt, false, true, 1, 0},
    };
    for (const auto& c : cases) {
        ToolRun run;
        run.wifiResult = c.wifi;
        EXPECT_TRUE(run(standIn({c.script}))) << c.script;
        EXPECT_EQ(run.espotaOk, c.espotaOk) << c.script;
        EXPECT_EQ(run.errorReported, c.errorReported) << c.script;
        EXPECT_EQ(run.wifiChecks, c.checks) << c.script;
        EXPECT_EQ(run.forced.size(), c.forcedLines) << c.script;
    }
}

// The address check only explains: the tool runs to its own end (it may yet
// succeed), and the lines come once a run, however often "ERROR" comes.
TEST(RunToolCommand, AdapterFailureWritesTheThreeForcedLinesOnceAndTheToolRunsOn)
{
    ToolRun run;
    run.wifiResult = false;
    EXPECT_TRUE(run(standIn({"out:ERROR\n", "pause:300", "out:ERROR again\n", "pause:300", "out:still running\n"})));
    EXPECT_EQ(run.forced, (QStringList{"PC側IPアドレスの自動割付に失敗しました。",
                                       "PCのセキュリティ設定などを確認してください。", ""}));
    EXPECT_EQ(run.wifiChecks, 1);
    EXPECT_TRUE(run.output.join(QString()).contains("still running"));
}

TEST(RunToolCommand, WithoutMemoOutputIsCollectedButNotChecked)
{
    ToolRun run;
    run.wifiResult = false;
    EXPECT_TRUE(run(standIn({"out:ERROR Error\n"}), false));
    EXPECT_EQ(run.output.join(QString()), "ERROR Error\n");
    EXPECT_TRUE(run.espotaOk);
    EXPECT_EQ(run.wifiChecks, 0);
}

TEST(RunToolCommand, LargeOutputIsDrainedInChunksOfAtMost2049Bytes)
{
    ToolRun run;
    EXPECT_TRUE(run(standIn({"out:" + QString(10000, 'a')})));
    EXPECT_EQ(run.output.join(QString()).size(), 10000);
    EXPECT_GE(run.output.size(), 5);
    for (const QString& chunk : run.output)
        EXPECT_LE(chunk.size(), 2049);
}

TEST(RunToolCommand, OutputWrittenADotAtATimeIsTakenAsItComesWithNothingLost)
{
    // Like an uploader printing a dot per block: each dot is its own write,
    // a few milliseconds apart, taken as it comes. One process writes them
    // all: a shell starting a sleep per dot would stretch the run with the
    // machine's load.
    QStringList dots;
    for (int i = 0; i < 50; ++i)
        dots << "out:.." << "pause:5";
    ToolRun run;
    EXPECT_TRUE(run(standIn(dots)));
    EXPECT_EQ(run.output.join(QString()), QString(100, '.'));
    EXPECT_GT(run.output.size(), 1) << "held back and taken in one chunk at the end";
}

// No interpreter reads the command any more: a program that cannot run fails
// to start, at once, and the log says which one and why.
TEST(RunToolCommand, ToolThatCannotRunFailsAtOnceWithItsReason)
{
    QTemporaryDir dir;
#ifdef Q_OS_WIN
    // Windows runs no file that is not a program, whatever its name.
    const QString notAProgram = dir.filePath("espota.exe");
    ASSERT_TRUE(test::writeScriptFile(notAProgram, "never\r\n", false));
    const QString programs[] = {"/nonexistent/espota.exe", notAProgram, "/nonexistent/python3"};
#else
    const QString noExec = dir.filePath("espota");
    ASSERT_TRUE(test::writeScriptFile(noExec, "#!/bin/sh\necho never\n", false));
    const QString badInterpreter = dir.filePath("espota2");
    ASSERT_TRUE(test::writeScriptFile(badInterpreter, "#!/nonexistent/python\nprint('never')\n", true));
    const QString programs[] = {"/nonexistent/espota", noExec, badInterpreter, "/nonexistent/python3"};
#endif
    for (const QString& program : programs) {
        test::ScriptedPrompter prompter;
        PrompterOverride use(prompter);
        ToolRun run;
        QElapsedTimer real;
        real.start();
        EXPECT_FALSE(run({program, {QStringLiteral("x.py")}})) << program.toStdString();
        EXPECT_LT(real.elapsed(), 5000) << program.toStdString();
        EXPECT_TRUE(run.output.isEmpty()) << program.toStdString();
        ASSERT_EQ(run.forced.size(), 1) << program.toStdString();
        EXPECT_TRUE(run.forced.first().startsWith("起動できませんでした: " + program))
            << program.toStdString();
        EXPECT_EQ(prompter.texts(), QStringList{"プロセスの作成に失敗しました"});
    }
}

// An uploader that reads its standard input gets what the command gives and
// then the end, instead of blocking until the upload window closes.
TEST(RunToolCommand, StandardInputGivesItsBytesThenEnds)
{
    ToolRun run;
    QElapsedTimer real;
    real.start();
    EXPECT_TRUE(run(standIn({"stdin", "out:end\n"})));
    EXPECT_EQ(run.output.join(QString()), "end\n");
    ToolCommand withInput = standIn({"line", "stdin"});
    withInput.standardInput = "secret\n";
    ToolRun second;
    EXPECT_TRUE(second(withInput));
    EXPECT_EQ(second.output.join(QString()), "<secret>\n");
    EXPECT_LT(real.elapsed(), 10000);
}

// How the tool ended decides the run's outcome: its code, the signal that
// ended it, or the run's own end of it.
TEST(RunToolCommand, ToolsEndIsToldByItsCodeItsSignalOrTheRun)
{
    const struct {
        const char* script;
        ToolExit::Kind kind;
        int code;
        bool failed;
    } cases[] = {
        {"exit:0", ToolExit::Kind::Exited, 0, false},
        {"exit:7", ToolExit::Kind::Exited, 7, true},
#ifdef Q_OS_WIN
        // A crash ends a Windows program with the exception's status.
        {"crash", ToolExit::Kind::Signalled, int(EXCEPTION_ACCESS_VIOLATION), true},
#else
        {"crash", ToolExit::Kind::Signalled, 11, true},
        {"signal:15", ToolExit::Kind::Signalled, 15, true},
        {"signal:9", ToolExit::Kind::Signalled, 9, true},
#endif
        {"wait", ToolExit::Kind::EndedByRun, 0, false},  // ended at the deadline
    };
    for (const auto& c : cases) {
        ToolRun run;
        EXPECT_TRUE(run(standIn({c.script}), true, appClock().tickCount(), 500ms)) << c.script;
        EXPECT_EQ(run.exit.kind, c.kind) << c.script;
        EXPECT_EQ(run.exit.code, c.code) << c.script;
        EXPECT_EQ(run.exit.failed(), c.failed) << c.script;
    }
}

// A tool that ends but leaves a child behind (a forking uploader): the child
// is ended with it.
TEST(RunToolCommand, ChildLeftBehindByAToolThatEndedIsEnded)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.pid");
    ToolRun run;
    EXPECT_TRUE(run(standIn({"child:" + a, "out:done\n"})));
    EXPECT_EQ(run.output.join(QString()), "done\n");
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_TRUE(test::allEnded({a}));
}

// A tool that hangs with a child of its own: at the deadline the child ends
// too (on Linux a child deaf to the end request as well:
// EverythingTheToolStartedEndsWithItAtTheDeadline).
TEST(RunToolCommand, ChildOfAHangingToolEndsWithItAtTheDeadline)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.pid");
    ToolRun run;
    EXPECT_TRUE(run(standIn({"child:" + a, "out:started\n", "wait"}), true, appClock().tickCount(), 300ms));
    EXPECT_EQ(run.output.join(QString()), "started\n");
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_TRUE(test::allEnded({a}));
}

// A tool that prints without end: the run still ends at its deadline, the
// kept output stays a bounded tail, the log a bounded amount, and an error
// word in what was skipped still counts.
TEST(RunToolCommand, EndlessOutputIsBoundedAndTheRunEndsAtTheDeadline)
{
    ToolRun run;
    const uint32_t start = appClock().tickCount();
    QElapsedTimer real;
    real.start();
    EXPECT_TRUE(
        run(standIn({"out:12:00:00 [Error]: first\n", "endless:Uploading: [=====     ] 50%\n"}), true, start, 1500ms));
    EXPECT_EQ(run.exit.kind, ToolExit::Kind::EndedByRun);
    // Ended, not hung: the deadline, the grace to end, and the time the
    // system takes to report a killed tool gone (seconds under a loaded Wine,
    // which the process object's own end waits for).
    EXPECT_LT(real.elapsed(), 1500 + 2000 + 15000);
    qsizetype kept = 0;
    for (const QString& chunk : run.output)
        kept += chunk.size();
    EXPECT_LE(kept, kToolOutputTail + 2049);
    EXPECT_GT(kept, 0);
    EXPECT_TRUE(run.output.last().contains("Uploading"));
    EXPECT_FALSE(run.espotaOk);
    qsizetype shown = 0;
    for (const QString& line : run.memo.lines)
        shown += line.size();
    EXPECT_LE(shown, kToolOutputShown + 4096);
}

// The tool at a path a shell would act on: the child that shows what it
// received in hexadecimal (no code page between), copied there.
TEST(RunToolCommand, HostileArgumentsReachTheToolUnchangedAndRunNothingElse)
{
    QTemporaryDir dir;
#ifdef Q_OS_WIN
    // What a Windows file name may hold of what cmd.exe would act on.
    const QString name = "my tool; $(touch pwned) `id` & ^ %PATH% 'q ü";
#else
    const QString name = "my tool; $(touch pwned) `id` & | 'q\" ü.sh";
#endif
    const QString tool = dir.filePath(name + test::kProgramSuffix);
    ASSERT_TRUE(QFile::copy(QStringLiteral(KF_ARGECHO_PATH), tool));
    const QStringList hostile{"a b", "--auth=p;w'd\"$(touch pwned2)`id`&|", "x\ny", "日本語"};
    ToolRun run;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));  // where an injected command would leave its file
    EXPECT_TRUE(run({tool, hostile}));
    QDir::setCurrent(previous);
    QString expected;
    for (const QString& a : hostile)
        expected += "<" + QString::fromLatin1(a.toUtf8().toHex()) + ">\n";
    EXPECT_EQ(run.output.join(QString()).remove('\r'), expected);
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned2")));
}

TEST(RunToolCommand, ToolOutlivingItsDeadlineIsEnded)
{
    ToolRun run;
    const uint32_t start = appClock().tickCount();
    EXPECT_TRUE(run(standIn({"out:started\n", "wait"}), true, start, 300ms));
    EXPECT_LT(ticksSince(start, appClock().tickCount()), 30000u);
    EXPECT_EQ(run.output.join(QString()), "started\n");
}

TEST(RunToolCommand, ProgressBarRedrawnWithCarriageReturnsShowsItsLastState)
{
    ToolRun run;
    EXPECT_TRUE(run(standIn({"out:Uploading: 10%\rUploading: 100%\nDone\n"})));
    EXPECT_EQ(run.memo.lines.join('\n'), "Uploading: 100%\nDone");
}

TEST(RunToolCommand, BarRedrawnAcrossManyWritesStaysOneLineAndEveryChunkReachesTheHook)
{
    // Like an uploader's progress option: one redraw per block, written apart,
    // so the bar arrives over many chunks; the dots of a growing line likewise
    // (two at a time: a chunk of one byte is dropped).
    ToolRun run;
    QStringList seen;
    ToolRunHooks hooks;
    hooks.logMemo = &run.memo;
    hooks.onOutput = [&seen](const QString& chunk) { seen << chunk; };
    QStringList steps{"out:Sending invitation "};
    for (int i = 0; i < 3; ++i)
        steps << "out:.." << "pause:60";
    steps << "out:\n";
    for (int p = 0; p <= 100; p += 20)
        steps << QStringLiteral("out:\rUploading: %1% ").arg(p, 3) << "pause:60";
    steps << "out:\n12:00:01 [INFO]: Success\n";
    EXPECT_TRUE(RunToolCommand(standIn(steps), run.output, hooks));
    EXPECT_EQ(run.memo.lines,
              (QStringList{"Sending invitation ......", "Uploading: 100% ", "12:00:01 [INFO]: Success"}));
    EXPECT_GT(run.output.size(), 3);  // it did come in pieces
    EXPECT_EQ(seen, run.output);
}

TEST(DotPattern, CyclesThroughFivePatternsTwoPassesEach)
{
    const QString expected[] = {"・　　", "・　　", "・・　", "・・　", "・・・", "・・・",
                                "　・・", "　・・", "　　・", "　　・"};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(dotPattern(i), expected[i]) << i;
    EXPECT_EQ(dotPattern(10), expected[0]);
}

// A tool that prints what it was given (its arguments, its input): the
// passwords it knows are masked wherever its output goes, also where one
// arrives split over two writes; the rest of its output stays as it was.
TEST(RunToolCommand, KnownSecretsAreMaskedInTheOutput)
{
    ToolRun run;
    QStringList seen;
    ToolRunHooks hooks;
    hooks.logMemo = &run.memo;
    hooks.onOutput = [&seen](const QString& chunk) { seen << chunk; };
    hooks.secrets = {"KW5ZRN4072", "PelicanBox"};
    const QStringList steps{"out:args: -i 127.0.0.1 --auth=KW5ZRN4072 -r\n", "out:ap: Pelican", "pause:150",
                            "out:Box\n", "out:done\n"};
    EXPECT_TRUE(RunToolCommand(standIn(steps), run.output, hooks));
    EXPECT_EQ(run.memo.lines, (QStringList{"args: -i 127.0.0.1 --auth=*** -r", "ap: ***", "done"}));
    for (const QString& text : {run.output.join(QString()), seen.join(QString())})
        EXPECT_FALSE(text.contains("KW5ZRN4072")) << text.toStdString();
}
