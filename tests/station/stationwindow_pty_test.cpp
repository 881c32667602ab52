// The station window with real port processes (the executable's line mode)
// against simulated boards (kestrel-sim on pseudo-terminals) and the real
// uploader; every question goes through the prompt seam.
#include "apptestsupport.h"
#include "clock.h"
#include "scriptedprompter.h"
#include "stationpassworddlg.h"
#include "stationquestiondlg.h"
#include "stationwindow.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <unistd.h>

using namespace kf;
using namespace std::chrono_literals;

namespace {
constexpr Millis kBoardBound = 120s;  // far beyond a board's run at the simulator's pace

bool waitFor(const std::function<bool()>& done, Millis bound = kBoardBound)
{
    return appClock().waitExternalUntil(done, bound);
}

// One simulated board on a pseudo-terminal that registers itself as COMn
// in the station's COM table; its log shows every frame it took in.
class SimBoard {
public:
    SimBoard(const QString& settings, int com, const QStringList& extra)
    {
        QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                         [this] { log_ += process_.readAllStandardOutput(); });
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral(KF_SIM),
                       QStringList{"--settings=" + settings, QStringLiteral("--com=%1").arg(com),
                                   QStringLiteral("--ip=127.%1.%2.%3").arg(getpid() % 200 + 20).arg(com % 200).arg(1),
                                   "--upload-rate=800", "--join-delay=300", "--restart-delay=300", "--log"} +
                           extra);
        EXPECT_TRUE(waitFor([this] { return log_.contains("registered"); }, 20s)) << log_.toStdString();
    }
    ~SimBoard()
    {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    // The operation modes written to the board, in order ("02 01" is 0x0102).
    QStringList modesWritten() const
    {
        static const QRegularExpression write(QStringLiteral("RX: 02 00 45 03 01 (.. ..)"));
        QStringList modes;
        for (auto it = write.globalMatch(QString::fromLatin1(log_)); it.hasNext();)
            modes << it.next().captured(1);
        return modes;
    }
    QString lastModeWritten() const { return modesWritten().value(modesWritten().size() - 1); }
    void pull()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    bool running() const { return process_.state() != QProcess::NotRunning; }

private:
    QProcess process_;
    QByteArray log_;
};

// A station folder of its own: a copy of the tool (its settings and record
// beside it), the boards, and the window with its prompter.
class Station : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        tool = dir.filePath(QStringLiteral("KestrelFlashV103"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KF_TOOL), tool));
        settings = dir.filePath(QStringLiteral("KestrelFlash"));
        ASSERT_TRUE(QDir().mkpath(settings));
    }

    void plug(int com, const QStringList& extra = {})
    {
        boards[com] = std::make_unique<SimBoard>(settings, com, extra);
    }

    std::unique_ptr<TStationWindow> open(const QStringList& ports, bool yes, bool serialPrompt = false)
    {
        StationSetup setup;
        setup.program = tool;
        setup.options.ports = ports;
        setup.options.yes = yes;
        setup.options.serialPrompt = serialPrompt;
        setup.options.uploader = QStringLiteral(KF_ESPOTA_PATH);
        setup.options.station = QStringLiteral("line-7");
        setup.stationName = QStringLiteral("line-7");
        setup.enumerator = ComEnumerator{settings};
        setup.enumerator.watchDevices = nullptr;
        setup.secrets = &secrets;
        auto window = std::make_unique<TStationWindow>(setup);
        window->show();
        return window;
    }

    static bool verdictIs(const TStationWindow& w, const QString& port, Verdict v)
    {
        const TileState* s = w.tileState(port);
        return s && s->verdict == v;
    }

    QStringList recordLines() const
    {
        QFile f(QDir(settings).filePath(QStringLiteral("records.csv")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.removeFirst();
        return lines;
    }

    QTemporaryDir dir;
    QString tool, settings;
    std::map<int, std::unique_ptr<SimBoard>> boards;
    test::MemorySecretStore secrets;
    test::ScriptedPrompter prompts;
    PrompterOverride usePrompts{prompts};
};
}  // namespace

// Four boards on four ports, written from the window: each access-point
// prompt names its port and shows the password; one Wi-Fi adapter takes
// turns; the station is locked while it runs; closing it gives every port
// its end and every board its start-up mode.
TEST_F(Station, FourBoardsOnFourPortsAreWrittenFromTheWindow)
{
    const QStringList ports{"COM61", "COM62", "COM63", "COM64"};
    for (int com = 61; com <= 64; ++com)
        plug(com);
    auto w = open(ports, false);
    QStringList captions, questions;
    for (int i = 0; i < 4; ++i)
        prompts.dialogs.push_back([&](QDialog& d) {
            captions << d.windowTitle();
            questions << dynamic_cast<TStationQuestionDlg&>(d).STQuestion->text();
            return int(QDialog::Accepted);
        });
    bool sawTurn = false;
    w->startAll();
    EXPECT_TRUE(w->locked());
    EXPECT_FALSE(w->BTPorts->isEnabled());
    EXPECT_FALSE(w->BTPassword->isEnabled());
    ASSERT_TRUE(waitFor([&] {
        for (const QString& p : ports)
            sawTurn = sawTurn || w->tileState(p)->phase == QLatin1String("wifi-turn");
        return std::all_of(ports.begin(), ports.end(), [&](const QString& p) { return verdictIs(*w, p, Verdict::Ok); });
    })) << prompts.texts().join('\n').toStdString();
    EXPECT_TRUE(sawTurn);
    for (const QString& p : ports) {
        const TileState& s = *w->tileState(p);
        EXPECT_EQ(s.romBefore, "1040DLK00") << p.toStdString();
        EXPECT_EQ(s.romAfter, "1050DLK00") << p.toStdString();
        EXPECT_EQ(s.model, "XB-RM31 rev.B");
        EXPECT_TRUE(s.cycleSeconds) << p.toStdString();
        EXPECT_EQ(s.activity, TileActivity::WaitingBoard);
        EXPECT_EQ(w->tile(p)->STVerdict->text(), "○ OK");
    }
    ASSERT_EQ(questions.size(), 4);
    QStringList askedPorts;
    for (int i = 0; i < 4; ++i) {
        askedPorts << captions[i].left(5);
        EXPECT_TRUE(questions[i].startsWith("【" + captions[i].left(5) + "】")) << questions[i].toStdString();
        EXPECT_TRUE(questions[i].contains("Password  : PelicanBox")) << questions[i].toStdString();
    }
    askedPorts.sort();
    EXPECT_EQ(askedPorts, ports);
    EXPECT_EQ(w->tally().ok(), 4);
    EXPECT_EQ(recordLines().size(), 4);

    prompts.answers.push_back(MsgAnswer::Yes);  // close while the ports wait for their next boards
    w->close();
    EXPECT_FALSE(w->anyRunning());
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_TRUE(prompts.messages.back().text.startsWith("全ポートの処理を終了しました。")) << prompts.messages.back().text.toStdString();
    for (int com = 61; com <= 64; ++com)
        EXPECT_EQ(boards[com]->lastModeWritten(), "02 01") << com;
}

// A pulled cable is that tile's NG with its cause; a crashed port process is
// NG with its signal; the other port is written. Each failed board gets its
// start-up mode back: the pulled one when it is plugged in again, the
// crashed one by the tile's retry.
TEST_F(Station, PulledCableAndCrashedProcessLeaveEveryBoardInItsStartMode)
{
    const QStringList ports{"COM71", "COM72", "COM73"};
    plug(71, {"--unplug=upload"});
    plug(72, {"--upload-rate=60"});
    plug(73);
    auto w = open(ports, true);
    w->startAll();
    // COM72's process ends as a crash ends it, in the middle of its upload.
    ASSERT_TRUE(waitFor([&] { return w->tileState("COM72")->percent > 0; }));
    const qint64 pid = w->portProcess("COM72")->processId();
    ASSERT_GT(pid, 0);
    // An abort (the sanitizers' build takes a SIGSEGV itself and exits with 1).
    ::kill(pid_t(pid), SIGABRT);
    ASSERT_TRUE(waitFor([&] {
        return verdictIs(*w, "COM71", Verdict::Ng) && verdictIs(*w, "COM72", Verdict::Ng) &&
               verdictIs(*w, "COM73", Verdict::Ok);
    }));
    EXPECT_FALSE(w->tileState("COM71")->cause.isEmpty());
    EXPECT_TRUE(w->tileState("COM72")->cause.contains("シグナル 6")) << w->tileState("COM72")->cause.toStdString();
    EXPECT_EQ(w->tile("COM72")->STVerdict->text(), "× NG");
    EXPECT_EQ(w->tileState("COM72")->activity, TileActivity::Ended);
    EXPECT_TRUE(w->tile("COM72")->BTRetry->isEnabled());

    // The pulled board comes back in the mode the write left it in; its port's process takes it as the next board.
    ASSERT_TRUE(waitFor([&] { return !boards[71]->running(); }));
    plug(71, {"--mode=0x0000"});
    w->retryPort("COM72");
    ASSERT_TRUE(waitFor([&] { return verdictIs(*w, "COM71", Verdict::Ok) && verdictIs(*w, "COM72", Verdict::Ok); }));
    EXPECT_EQ(w->tally().ok(), 3);
    EXPECT_EQ(w->tally().ng(), 2);
    prompts.answers.push_back(MsgAnswer::Yes);
    w->close();
    for (int com = 71; com <= 73; ++com)
        EXPECT_EQ(boards[com]->lastModeWritten(), "02 01") << com << ": " << boards[com]->modesWritten().join(", ").toStdString();
}

// Closing the window during the uploads ends every port the way the close
// does: each board's run stops, its mode is given back, and the window says so.
TEST_F(Station, ClosingDuringTheUploadsGivesEveryBoardItsMode)
{
    plug(81, {"--upload-rate=40"});
    plug(82, {"--upload-rate=40"});
    auto w = open({"COM81", "COM82"}, true);
    w->startAll();
    ASSERT_TRUE(waitFor([&] { return w->tileState("COM81")->percent > 0 || w->tileState("COM82")->percent > 0; }));
    prompts.answers.push_back(MsgAnswer::No);  // not yet
    w->close();
    EXPECT_TRUE(w->anyRunning());
    prompts.answers.push_back(MsgAnswer::Yes);
    w->close();
    EXPECT_FALSE(w->anyRunning());
    const QString said = prompts.messages.back().text;
    EXPECT_TRUE(said.contains("全ポートの処理を終了しました。")) << said.toStdString();
    EXPECT_TRUE(said.contains("COM81: 終了しました")) << said.toStdString();
    for (int com = 81; com <= 82; ++com) {
        EXPECT_EQ(boards[com]->lastModeWritten(), "02 01") << com;
        EXPECT_NE(w->tileState(QStringLiteral("COM%1").arg(com))->verdict, Verdict::Ok);
    }
    EXPECT_EQ(recordLines().size(), 2);
}

// A scan goes to the tile that waits for one: the preferred (focused) tile,
// else the first that waits; the port's process checks it as
// --serial-prompt does. The lock opens only with the station's password.
TEST_F(Station, ScansGoToTheWaitingTileAndTheLockNeedsThePassword)
{
    plug(91);
    plug(92);
    auto w = open({"COM91", "COM92"}, true, true);
    w->startAll();
    ASSERT_TRUE(waitFor([&] {
        return w->tileState("COM91")->activity == TileActivity::WaitingScan &&
               w->tileState("COM92")->activity == TileActivity::WaitingScan;
    }));
    w->routeScan("SN-0092", "COM92");
    w->EFScan->setText("SN 0091");  // refused by the rule (no blanks): asked again
    emit w->EFScan->returnPressed();
    ASSERT_TRUE(waitFor([&] { return w->tileState("COM91")->lastLog.contains("SN 0091") ||
                                     w->tileState("COM91")->activity == TileActivity::WaitingScan; }));
    ASSERT_TRUE(waitFor([&] { return w->tileState("COM91")->activity == TileActivity::WaitingScan; }));
    w->routeScan("SN-0091");
    ASSERT_TRUE(waitFor([&] { return verdictIs(*w, "COM91", Verdict::Ok) && verdictIs(*w, "COM92", Verdict::Ok); }));
    EXPECT_EQ(w->tileState("COM91")->serial, "SN-0091");
    EXPECT_EQ(w->tileState("COM92")->serial, "SN-0092");
    const QStringList records = recordLines();
    ASSERT_EQ(records.size(), 2);
    for (const QString& line : records)
        EXPECT_EQ(line.section(',', 12, 12), "SN-00" + line.section(',', 2, 2).mid(3)) << line.toStdString();
    w->routeScan("SN-0093");
    EXPECT_TRUE(w->STMessage->text().contains("待っているポートはありません")) << w->STMessage->text().toStdString();

    // Locked while it runs: no password chosen yet, then a wrong one, then the right one.
    ASSERT_TRUE(w->locked());
    w->unlockClick();
    EXPECT_TRUE(prompts.messages.back().text.contains("パスワードが設定されていません"));
    ASSERT_TRUE(StoreStationPassword(&secrets, "lead-7"));
    for (const char* typed : {"lead-8", "lead-7"})
        prompts.dialogs.push_back([typed](QDialog& d) {
            auto& dlg = dynamic_cast<TStationPasswordDlg&>(d);
            dlg.EFPassword->setText(QString::fromLatin1(typed));
            return int(QDialog::Accepted);
        });
    w->unlockClick();
    EXPECT_EQ(prompts.messages.back().text, "パスワードが違います。");
    EXPECT_TRUE(w->locked());
    w->unlockClick();
    EXPECT_FALSE(w->locked());
    EXPECT_TRUE(w->BTPorts->isEnabled());
    prompts.answers.push_back(MsgAnswer::Yes);
    w->close();
    for (int com = 91; com <= 92; ++com)
        EXPECT_EQ(boards[com]->lastModeWritten(), "02 01") << com;
}

// A failed tile's retry writes the board still on the cable again, without
// a swap; the tally counts it as the same board.
TEST_F(Station, RetryWritesTheFailedBoardAgain)
{
    plug(95, {"--report=br"});
    auto w = open({"COM95"}, true);
    w->startPort("COM95");
    ASSERT_TRUE(waitFor([&] { return verdictIs(*w, "COM95", Verdict::Ng); }));
    EXPECT_TRUE(w->tileState("COM95")->cause.contains("BR")) << w->tileState("COM95")->cause.toStdString();
    ASSERT_TRUE(w->portProcess("COM95"));
    EXPECT_TRUE(w->portProcess("COM95")->running());  // it waits for the next board
    EXPECT_TRUE(w->tile("COM95")->BTRetry->isEnabled());
    w->retryPort("COM95");
    ASSERT_TRUE(waitFor([&] { return w->tally().ng() == 2; }));
    EXPECT_EQ(recordLines().size(), 2);
    ASSERT_TRUE(w->tally().firstPassYield());
    EXPECT_EQ(*w->tally().firstPassYield(), 0.0);  // one board, failed at its first run
    prompts.answers.push_back(MsgAnswer::Yes);
    w->close();
    EXPECT_EQ(boards[95]->lastModeWritten(), "02 01");
}
