// What only a Unix tool can do to the runner: leave its process group, ignore
// the request to end (Windows has no request a tool could ignore: there the
// tree is ended at once).
#include "standin.h"
#include "toolrun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kf;
using namespace std::chrono_literals;
using kf::test::allEnded;
using kf::test::ToolRun;

namespace {
ToolCommand sh(const QString& script)
{
    return {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}};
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

// A child that left the tool's process group (setsid) ends with the tool
// too: at the deadline, when the tool ends by itself, and when its own
// parent ended first; also with a cleaned environment, and as a daemon that
// forked twice. A program this one started besides stays running.
TEST(RunToolCommand, ChildrenThatLeftTheGroupEndWithTheTool)
{
    const char* detach = "setsid sh -c 'echo $$ > \"$0\"; exec sleep 300' '%1' &"
                         " while [ ! -s '%1' ]; do sleep 0.01; done;";
    const char* cleaned = "env -i /usr/bin/setsid /bin/sh -c 'echo $$ > \"$0\"; exec sleep 300' '%1' &"
                          " while [ ! -s '%1' ]; do sleep 0.01; done;";
    const char* daemon = "(env -i /bin/sh -c '(/usr/bin/setsid /bin/sh -c \"echo \\$\\$ > $0; exec sleep 300\" &)' '%1');"
                         " while [ ! -s '%1' ]; do sleep 0.01; done;";
    const struct {
        const char* name;
        QString script;
        bool deadline;
    } cases[] = {
        {"tool hangs", QString::fromUtf8(detach) + " echo started; exec sleep 300", true},
        {"tool ends", QString::fromUtf8(detach) + " echo started", false},
        {"its parent ends first", "(" + QString::fromUtf8(detach) + "); echo started; exec sleep 300", true},
        {"cleaned environment, tool hangs", QString::fromUtf8(cleaned) + " echo started; exec sleep 300", true},
        {"cleaned environment, tool ends", QString::fromUtf8(cleaned) + " echo started", false},
        {"double-forked daemon, tool ends", QString::fromUtf8(daemon) + " echo started", false},
        {"double-forked daemon, tool hangs", QString::fromUtf8(daemon) + " echo started; exec sleep 300", true},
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
    EXPECT_TRUE(run({test::standInPath(), {"deaf", "out:started\n", "wait"}}, true, start, 300ms));
    EXPECT_GE(real.elapsed(), 300 + 2000);
    EXPECT_LT(longestGap, 1000);
    EXPECT_EQ(run.output.join(QString()), "started\n");
}
