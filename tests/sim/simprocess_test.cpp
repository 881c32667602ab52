// The kestrel-sim executable as a user runs it: on a pseudo-terminal,
// registered in the COM table, reached by the program's link on real time.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <clock.h>
#include <comtable.h>
#include <comxdlg.h>
#include <gtest/gtest.h>
#include <inifile.h>
#include <logpane.h>
#include <scriptedprompter.h>

namespace {

using namespace std::chrono_literals;

// Each test has its own folder and process object. startSim() collects output until the program
// has registered, and TearDown() ends the program before dir removes the folder.
class SimProcess : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Skipped when the test has already seen the process end. Destroying a running QProcess
        // kills it, so the wait gives it time to exit by itself.
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            kf::appClock().waitUntil([this] { return sim.state() == QProcess::NotRunning; }, 10000ms);
        }
    }

    bool startSim(const QStringList& args)
    {
        sim.start(QStringLiteral(KF_SIM), args);
        // An early exit ends the wait at once, so the text is checked again afterwards to tell
        // registration from failure.
        return kf::appClock().waitUntil(
            [this] {
                // Appended, so the text is found even when split over two reads.
                output += sim.readAllStandardOutput();
                return output.contains("registered as") || sim.state() == QProcess::NotRunning;
            },
            10000ms) &&
               output.contains("registered as");
    }

    QString settings() const { return dir.filePath("settings"); }

    QTemporaryDir dir;
    QProcess sim;
    QByteArray output;
};

TEST_F(SimProcess, ProgramLinkTalksToItThroughTheComTable)
{
    ASSERT_TRUE(startSim({"--settings=" + settings(), "--com=9", "--model=XB-RM32"})) << output.toStdString();
    EXPECT_TRUE(QFile::exists(kf::devicePathForCom(9, settings())));

    kf::test::ScriptedPrompter prompter;
    kf::PrompterOverride usePrompter(prompter);
    kf::StringListLogPane log;
    kf::TTComXDlg link(nullptr, 0, 0, 0, QString(), kf::TTComXDlg::kTransportSerial, 9, 4, 2, &log,
                       QDir(settings()).filePath("tool.ini"));
    ASSERT_TRUE(link.IsLinkOpen());
    // Declared after link, the timer is destroyed before the object its lambda refers to.
    const auto receive = kf::appClock().createTimer([&link] { link.ProcessReceived(); });
    receive->start(50ms);
    link.SendModelNameQuery();
    ASSERT_TRUE(link.WaitAnswer());
    // Byte 3 counts the command byte at 4 and the text from 5 on: for the seven characters of
    // XB-RM32 it is 8.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(link.FAnswer.data()) + 5, link.FAnswer[3] - 1),
              QByteArray("XB-RM32"));
}

TEST_F(SimProcess, LeavesTheComTableAsItFoundItOnTermination)
{
    ASSERT_TRUE(startSim({"--settings=" + settings()}));
    const kf::IniFile before = kf::IniFile::load(QDir(settings()).filePath("comports.ini"));
    EXPECT_FALSE(before.readString("Ports", "COM1", {}).isEmpty());
    sim.terminate();
    // The table is loaded again only after the exit; before still holds what it said while the
    // program ran.
    ASSERT_TRUE(kf::appClock().waitUntil([this] { return sim.state() == QProcess::NotRunning; }, 10000ms));
    EXPECT_EQ(sim.exitCode(), 0);
    const kf::IniFile after = kf::IniFile::load(QDir(settings()).filePath("comports.ini"));
    EXPECT_TRUE(after.readString("Ports", "COM1", {}).isEmpty());
}

TEST_F(SimProcess, RefusesUnknownOptionsAndNonLoopbackListeners)
{
    // Not through startSim(), as these runs should end by themselves without registering.
    sim.start(QStringLiteral(KF_SIM), {"--frobnicate"});
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitCode(), 2);
    sim.start(QStringLiteral(KF_SIM), {"--tcp=0", "--tcp-address=192.168.1.5"});
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitCode(), 1);
}

}  // namespace
