#include "logpane.h"
#include "prompter.h"
#include "scriptedprompter.h"
#include "toolrunner.h"
#include "scriptfile.h"

#include <QDir>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kf;
using namespace std::chrono_literals;

namespace {

ToolCommand sh(const QString& script)
{
    return {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}};
}

struct ToolRun {
    StringListLogPane memo;
    QStringList forced;
    QStringList output;
    bool espotaOk = true;
    bool errorReported = false;
    int wifiChecks = 0;
    bool wifiResult = true;
    QString lastDot;

    ToolExit exit;

    bool operator()(const ToolCommand& command, bool withMemo = true, std::optional<uint32_t> start = {},
                    Millis deadline = 0ms)
    {
        ToolRunHooks hooks;
        hooks.logMemo = withMemo ? &memo : nullptr;
        hooks.espotaOk = &espotaOk;
        hooks.errorReported = &errorReported;
        hooks.checkWiFiAddress = [this] { ++wifiChecks; return wifiResult; };
        hooks.addForcedLog = [this](const QString& l) { forced << l; };
        hooks.showDot = [this](const QString& d) { lastDot = d; };
        hooks.deadlineStart = start;
        hooks.deadline = deadline;
        hooks.exit = &exit;
        return RunToolCommand(command, output, hooks);
    }
};
}  // namespace

TEST(RunToolCommand, LoneLineEndStillEndsItsLineInTheLog)
{
    // The public uploader ends its row of invitation dots with a write of
    // its own: the line must end there, whatever the chunks were.
    ToolRun run;
    EXPECT_TRUE(run(sh("printf 'Sending invitation ..'; sleep 0.2; printf '\\n'; sleep 0.2; printf 'Authenticating...OK\\n'")));
    EXPECT_EQ(run.memo.lines, (QStringList{"Sending invitation ..", "Authenticating...OK"}));
    EXPECT_EQ(run.output.join(QString()), "Sending invitation ..Authenticating...OK\n");  // the lone byte is not output
}

TEST(RunToolCommand, SilentToolEndsWithTrueAndNoOutput)
{
    ToolRun run;
    EXPECT_TRUE(run(sh("exit 3")));
    EXPECT_TRUE(run.output.isEmpty());
    EXPECT_TRUE(run.espotaOk);
    EXPECT_FALSE(run.lastDot.isEmpty());
}

TEST(RunToolCommand, OneByteChunkIsDropped)
{
    ToolRun run;
    EXPECT_TRUE(run(sh("printf x")));
    EXPECT_TRUE(run.output.isEmpty());
    EXPECT_EQ(run.memo.lineCount(), 0);
}

TEST(RunToolCommand, ErrorWordsDecideTheUploaderFlagAndTheAdapterCheck)
{
    struct Case { const char* script; bool wifi; bool espotaOk; bool errorReported; int checks; int forcedLines; };
    const Case cases[] = {
        {"echo 'an error here'", true, true, false, 0, 0},
        {"echo '12:00:01 [Error]: x'", true, false, false, 0, 0},
        {"echo '12:00:01 [ERROR]: No response'", true, false, true, 1, 0},
        {"echo '12:00:01 [ERROR]: No response'", false, false, true, 1, 3},
    };
    for (const auto& c : cases) {
        ToolRun run;
        run.wifiResult = c.wifi;
        EXPECT_TRUE(run(sh(c.script))) << c.script;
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
    EXPECT_TRUE(run(sh("echo ERROR; sleep 0.3; echo ERROR again; sleep 0.3; echo still running")));
    EXPECT_EQ(run.forced, (QStringList{"PC側IPアドレスの自動割付に失敗しました。",
                                       "PCのセキュリティ設定などを確認してください。", ""}));
    EXPECT_EQ(run.wifiChecks, 1);
    EXPECT_TRUE(run.output.join(QString()).contains("still running"));
}

TEST(RunToolCommand, WithoutMemoOutputIsCollectedButNotChecked)
{
    ToolRun run;
    run.wifiResult = false;
    EXPECT_TRUE(run(sh("echo ERROR Error"), false));
    EXPECT_EQ(run.output.join(QString()), "ERROR Error\n");
    EXPECT_TRUE(run.espotaOk);
    EXPECT_EQ(run.wifiChecks, 0);
}

TEST(RunToolCommand, LargeOutputIsDrainedInChunksOfAtMost2049Bytes)
{
    ToolRun run;
    EXPECT_TRUE(run(sh("head -c 10000 /dev/zero | tr '\\0' a")));
    EXPECT_EQ(run.output.join(QString()).size(), 10000);
    EXPECT_GE(run.output.size(), 5);
    for (const QString& chunk : run.output)
        EXPECT_LE(chunk.size(), 2049);
}

TEST(RunToolCommand, OutputWrittenADotAtATimeIsTakenInFewChunks)
{
    // Like an uploader printing a dot per block: each dot is its own write,
    // a few milliseconds apart. Every dot arrives, in far fewer chunks. One
    // process writes them all: a shell starting a sleep per dot would stretch
    // the run (and so the number of passes) with the machine's load.
    ToolRun run;
    EXPECT_TRUE(run({QStringLiteral("python3"),
                     {QStringLiteral("-c"), QStringLiteral("import sys, time\n"
                                                           "for i in range(50):\n"
                                                           "    sys.stdout.write('..'); sys.stdout.flush(); time.sleep(0.005)\n")}}));
    EXPECT_EQ(run.output.join(QString()), QString(100, '.'));
    EXPECT_LE(run.output.size(), 25);
}

// No interpreter reads the command any more: a program that cannot run fails
// to start, at once, and the log says which one and why.
TEST(RunToolCommand, ToolThatCannotRunFailsAtOnceWithItsReason)
{
    QTemporaryDir dir;
    const QString noExec = dir.filePath("espota");
    ASSERT_TRUE(test::writeScriptFile(noExec, "#!/bin/sh\necho never\n", false));
    const QString badInterpreter = dir.filePath("espota2");
    ASSERT_TRUE(test::writeScriptFile(badInterpreter, "#!/nonexistent/python\nprint('never')\n", true));
    const QString programs[] = {"/nonexistent/espota", noExec, badInterpreter, "/nonexistent/python3"};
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
    EXPECT_TRUE(run({QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("cat; echo end")}}));
    EXPECT_EQ(run.output.join(QString()), "end\n");
    ToolCommand withInput{QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"), QStringLiteral("read p; echo \"<$p>\"; cat")},
                          "secret\n"};
    ToolRun second;
    EXPECT_TRUE(second(withInput));
    EXPECT_EQ(second.output.join(QString()), "<secret>\n");
    EXPECT_LT(real.elapsed(), 10000);
}

namespace {
// Whether the process whose id the file holds still runs (a zombie waiting
// for its parent to collect it counts as ended).
bool processAlive(const QString& pidFile)
{
    QFile f(pidFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QFile stat("/proc/" + f.readAll().trimmed() + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype after = text.lastIndexOf(") ");
    return after >= 0 && text.mid(after + 2, 1) != "Z";
}

// Waits (bounded) until none of the processes runs; nothing signals their
// end to this program, so the condition is looked at every 20 ms.
bool allEnded(const QStringList& pidFiles)
{
    QTimer look;
    look.start(20);
    return appClock().waitExternalUntil(
        [&] { return std::none_of(pidFiles.begin(), pidFiles.end(), processAlive); }, 5000ms);
}
}  // namespace

// A tool that hangs in a child, one of them deaf to the end request: at the
// deadline the whole tree is ended, not only the tool itself.
TEST(RunToolCommand, EverythingTheToolStartedEndsWithItAtTheDeadline)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.pid"), b = dir.filePath("b.pid");
    const QString script =
        QStringLiteral("sleep 300 & echo $! > '%1'; (trap '' TERM; exec sleep 300) & echo $! > '%2';"
                       " echo started; wait")
            .arg(a, b);
    ToolRun run;
    const uint32_t start = appClock().tickCount();
    EXPECT_TRUE(run(sh(script), true, start, 300ms));
    EXPECT_EQ(run.output.join(QString()), "started\n");
    EXPECT_TRUE(allEnded({a, b}));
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
        {"exit 0", ToolExit::Kind::Exited, 0, false},
        {"exit 7", ToolExit::Kind::Exited, 7, true},
        {"kill -TERM $$", ToolExit::Kind::Signalled, 15, true},
        {"kill -KILL $$", ToolExit::Kind::Signalled, 9, true},
        {"exec sleep 300", ToolExit::Kind::EndedByRun, 0, false},  // ended at the deadline
    };
    for (const auto& c : cases) {
        ToolRun run;
        EXPECT_TRUE(run(sh(c.script), true, appClock().tickCount(), 500ms)) << c.script;
        EXPECT_EQ(run.exit.kind, c.kind) << c.script;
        EXPECT_EQ(run.exit.code, c.code) << c.script;
        EXPECT_EQ(run.exit.failed(), c.failed) << c.script;
    }
}

// A child that left the tool's process group (setsid) ends with the tool
// too: at the deadline, when the tool ends by itself, and when its own
// parent ended first. A program this one started besides stays running.
TEST(RunToolCommand, ChildrenThatLeftTheGroupEndWithTheTool)
{
    const char* detach = "setsid sh -c 'echo $$ > \"$0\"; exec sleep 300' '%1' &"
                         " while [ ! -s '%1' ]; do sleep 0.01; done;";
    const struct {
        const char* name;
        QString script;
        bool deadline;
    } cases[] = {
        {"tool hangs", QString::fromUtf8(detach) + " echo started; exec sleep 300", true},
        {"tool ends", QString::fromUtf8(detach) + " echo started", false},
        {"its parent ends first", "(" + QString::fromUtf8(detach) + "); echo started; exec sleep 300", true},
    };
    QProcess bystander;
    bystander.start("sleep", {"30"});
    ASSERT_TRUE(bystander.waitForStarted());
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath("a.pid");
        ToolRun run;
        const uint32_t start = appClock().tickCount();
        EXPECT_TRUE(run(sh(c.script.arg(pidFile)), true, start, c.deadline ? 1500ms : 60000ms)) << c.name;
        EXPECT_EQ(run.output.join(QString()), "started\n") << c.name;
        EXPECT_TRUE(QFile::exists(pidFile)) << c.name;
        EXPECT_TRUE(allEnded({pidFile})) << c.name;
    }
    EXPECT_EQ(bystander.state(), QProcess::Running);
    bystander.kill();
    bystander.waitForFinished();
}

// A tool that ends but leaves a child behind (a forking uploader): the child
// is ended with it.
TEST(RunToolCommand, ChildLeftBehindByAToolThatEndedIsEnded)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.pid");
    ToolRun run;
    EXPECT_TRUE(run(sh(QStringLiteral("sleep 300 >/dev/null 2>&1 & echo $! > '%1'; echo done").arg(a))));
    EXPECT_EQ(run.output.join(QString()), "done\n");
    EXPECT_TRUE(allEnded({a}));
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
        run(sh("echo '12:00:00 [Error]: first'; yes 'Uploading: [=====     ] 50%'"), true, start, 1500ms));
    EXPECT_LT(real.elapsed(), 1500 + 2000 + 3000);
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

TEST(RunToolCommand, HostileArgumentsReachTheToolUnchangedAndRunNothingElse)
{
    QTemporaryDir dir;
    const QString tool = dir.filePath("my tool; $(touch pwned) `id` & | 'q\" ü.sh");
    ASSERT_TRUE(test::writeScriptFile(tool, "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>\\n' \"$a\"; done\n", true));
    const QStringList hostile{"a b", "--auth=p;w'd\"$(touch pwned2)`id`&|", "x\ny", "日本語"};
    ToolRun run;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));  // where an injected command would leave its file
    EXPECT_TRUE(run({tool, hostile}));
    QDir::setCurrent(previous);
    QString expected;
    for (const QString& a : hostile)
        expected += "<" + a + ">\n";
    EXPECT_EQ(run.output.join(QString()), expected);
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned2")));
}

TEST(RunToolCommand, ToolOutlivingItsDeadlineIsEnded)
{
    ToolRun run;
    const uint32_t start = appClock().tickCount();
    EXPECT_TRUE(run(sh("echo started; exec sleep 60"), true, start, 300ms));
    EXPECT_LT(ticksSince(start, appClock().tickCount()), 30000u);
    EXPECT_EQ(run.output.join(QString()), "started\n");
}

// The tool ignores the request to end: it is killed after the grace time,
// and the window is never frozen meanwhile (no long gap in a timer's ticks).
TEST(RunToolCommand, ToolIgnoringTheEndRequestIsKilledWhileTheEventLoopRuns)
{
    ToolRun run;
    QElapsedTimer real;
    real.start();
    qint64 last = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, real.elapsed() - last);
        last = real.elapsed();
    });
    ticker.start(50);
    const uint32_t start = appClock().tickCount();
    EXPECT_TRUE(run(sh("trap '' TERM; echo started; while :; do sleep 1; done"), true, start, 300ms));
    EXPECT_GE(real.elapsed(), 300 + 2000);
    EXPECT_LT(longestGap, 1000);
    EXPECT_EQ(run.output.join(QString()), "started\n");
}

TEST(RunToolCommand, ProgressBarRedrawnWithCarriageReturnsShowsItsLastState)
{
    ToolRun run;
    EXPECT_TRUE(run(sh("printf 'Uploading: 10%%\\rUploading: 100%%\\nDone\\n'")));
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
    const ToolCommand tool = sh("printf 'Sending invitation '; for i in 1 2 3; do printf ..; sleep 0.06; done; echo;"
                                "for p in 0 20 40 60 80 100; do printf '\\rUploading: %3d%% ' $p; sleep 0.06; done;"
                                "printf '\\n12:00:01 [INFO]: Success\\n'");
    EXPECT_TRUE(RunToolCommand(tool, run.output, hooks));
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
