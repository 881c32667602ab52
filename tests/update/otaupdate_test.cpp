#include "discovery.h"
#include "closerestore.h"
#include "moderecord.h"
#include "guage1.h"
#include "msgdlg1.h"
#include "otaupdate.h"
#include "result1.h"
#include "simbench.h"
#include "scriptfile.h"
#include "standin.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <gtest/gtest.h>

using namespace kf;
using kf::test::SimBench;

namespace {
struct Shown {
    QString prompt;     // the access-point prompt's text box
    QString verdict;    // ST1 of the result window
    QColor colour;
    QString explanation;
    int resultWindows = 0;
};

// Answers the access-point prompt and records the result window.
void scriptUpdateWindows(SimBench& b, Shown& shown, bool confirmPrompt = true)
{
    b.prompts.dialogs.push_back([&shown, confirmPrompt](QDialog& d) {
        if (auto* msg = qobject_cast<TMsg1Dlg*>(&d))
            shown.prompt = msg->Memo1->toPlainText();
        return confirmPrompt ? QDialog::Accepted : QDialog::Rejected;
    });
    b.prompts.dialogs.push_back([&shown](QDialog& d) {
        if (auto* r = qobject_cast<TResultDlg*>(&d)) {
            ++shown.resultWindows;
            shown.verdict = r->ST1->text();
            shown.colour = r->ST1->palette().color(QPalette::WindowText);
            shown.explanation = r->explanation();
        }
        return QDialog::Accepted;
    });
}

void prepare(SimBench& b, bool discover)
{
    b.state.opt.App_ESPOta = KF_ESPOTA_PATH;
    b.state.FOtaAp.Password = "PelicanBox";
    b.state.FOtaPassword = "KW5ZRN4072";
    if (discover) {
        b.answerPortWindow();
        ASSERT_TRUE(TBoardDiscovery(b.state, b.shell, b.enumerator()).SelectAndOpenPort());
    } else {
        b.openLink();
        b.state.opt.fNoVerCheck = 0;
    }
}

QString imagePath(const SimBench& b)
{
    return QDir(b.dir.filePath("KestrelFlash")).filePath("UOf.bin");
}

// The simulated board is on loopback, so the PC's lo is in its network.
std::vector<NetAdapter> boardNetwork()
{
    return {NetAdapter{"lo", false, {QHostAddress("127.0.0.1")}}};
}
std::vector<NetAdapter> noAddress()
{
    return {NetAdapter{"wlan0", true, {QHostAddress("169.254.7.7")}}};
}

// An uploader named like the usual one that runs the stand-in's steps;
// empty when it could not be made.
QString standInUploader(SimBench& b, const QStringList& steps)
{
    return test::copyStandIn(b.dir.filePath("espota"), steps);
}

}  // namespace

TEST(OtaUpdate, GoodBoardIsWrittenVerifiedAndRestored)
{
    SimBench b;
    prepare(b, true);
    Shown shown;
    scriptUpdateWindows(b, shown);
    EXPECT_EQ(RunOtaUpdate(b.state, b.shell), OtaOutcome::Written);

    EXPECT_EQ(b.board->state().romVersion, "1050DLK00");
    EXPECT_EQ(b.board->state().modeWord, 0x0102);  // the mode found at start-up
    EXPECT_EQ(shown.prompt, "SSID      : XB-RM31-OTA\nPassword  : PelicanBox");
    EXPECT_EQ(shown.verdict, "OK");
    EXPECT_EQ(shown.colour, QColor(0, 0, 255));
    EXPECT_EQ(shown.explanation, "\nファームウェア書き込みが正常に完了しました。");
    EXPECT_FALSE(QFile::exists(imagePath(b)));
    EXPECT_EQ(b.state.opt.ProgMode, 1);
    EXPECT_EQ(b.state.FOtaAp.Port, 3232);
    EXPECT_FALSE(b.shell.writeCommandAvailable);
    const QStringList& forced = b.shell.forcedLines;
    ASSERT_GE(forced.size(), 6);
    EXPECT_EQ(forced[0], "IP  : " + b.boardIp);
    EXPECT_EQ(forced[1], "Port: 3232");
    EXPECT_EQ(forced[2], "AP  : XB-RM31-OTA");
    EXPECT_TRUE(forced[3].startsWith("Connection: ")) << forced[3].toStdString();
    EXPECT_EQ(forced[forced.size() - 2], "DLK-ROMVer : 1050DLK00");
    EXPECT_EQ(forced.last(), "OK:ファームウェア書き込みが正常に完了しました。");
    EXPECT_FALSE(b.shell.memo.lines.join('\n').contains("KW5ZRN4072"));
    // The uploader's bar stays one line in the log, redrawn up to the end.
    const QStringList bars = b.shell.memo.lines.filter("Uploading:");
    ASSERT_EQ(bars.size(), 1) << b.shell.memo.lines.join('\n').toStdString();
    EXPECT_TRUE(bars[0].contains("100%")) << bars[0].toStdString();
    EXPECT_TRUE(forced.filter("原因: ").isEmpty());
}

// The board's frames as it saw them, each with the virtual time it came.
struct TimedFrames {
    std::vector<std::pair<uint32_t, QString>> frames;
    void attach(SimBench& b)
    {
        b.board->setFrameLog([this, &b](const QString& line) {
            b.boardLog << line;
            frames.emplace_back(b.clock.tickCount(), line);
        });
    }
    // Index of the first frame at or after `from` that starts with `head`.
    size_t find(const QString& head, size_t from = 0) const
    {
        while (from < frames.size() && !frames[from].second.startsWith(head))
            ++from;
        return from;
    }
};

TEST(OtaUpdate, AfterTheRestartTheModelNameIsTakenWhenTheBoardIsBack)
{
    // The board drops (and does not log) what it gets while it restarts.
    const QString restartAck = "TX: 02 00 30 01 0A", modelName = "RX: 02 00 45 01 93",
                  romVersion = "RX: 02 00 45 01 90";
    const struct {
        const char* option;
        uint32_t earliest, latest;  // the ROM version query, after the restart's acknowledgement
    } cases[] = {
        // The silence counts from the restart command; its acknowledgement may
        // come up to 0.2 s after it here (the upload's real-time stretch).
        {"restart-delay=800", 800 - 200, 800 + 600},    // back after 0.8 s: taken then, not at 2 s
        {"restart-delay=1500", 1500 - 200, 2000 + 50},  // still within the one time-out of 2 s
        {"slow=1500", 1500, 1500 + 100},                // a slow board: one query, answered late
    };
    for (const auto& c : cases) {
        SimBench b{c.option};
        prepare(b, false);
        b.state.opt.OldDousaMode = 0x0102;
        Shown shown;
        scriptUpdateWindows(b, shown);
        TimedFrames log;
        log.attach(b);
        EXPECT_EQ(RunOtaUpdate(b.state, b.shell), OtaOutcome::Written) << c.option;

        const size_t ack = log.find(restartAck);
        const size_t rom = log.find(romVersion, ack);
        ASSERT_LT(rom, log.frames.size()) << c.option;
        // The order on the wire is kept: restart, model name, ROM version.
        EXPECT_LT(log.find(modelName, ack), rom) << c.option;
        const uint32_t waited = log.frames[rom].first - log.frames[ack].first;
        EXPECT_GE(waited, c.earliest) << c.option;
        EXPECT_LE(waited, c.latest) << c.option;
    }
}

TEST(OtaUpdate, TheJoinIsSeenWithinATenthOfASecond)
{
    SimBench b{"join-delay=1730"};
    prepare(b, false);
    b.state.opt.OldDousaMode = 0x0102;
    Shown shown;
    scriptUpdateWindows(b, shown);
    EXPECT_EQ(RunOtaUpdate(b.state, b.shell), OtaOutcome::Written);
    const QString connection = b.shell.forcedLines.filter("Connection: ").value(0);
    bool ok = false;
    const int ms = connection.mid(12).chopped(2).toInt(&ok);
    ASSERT_TRUE(ok) << connection.toStdString();
    EXPECT_GE(ms, 1730 - 100);  // the join counts from the update-mode command, the line from the prompt
    EXPECT_LE(ms, 1730 + 100);
}

namespace {
struct FailureCase {
    const char* name;
    std::vector<const char*> options;
    std::function<void(SimBench&)> setup;
    std::vector<NetAdapter> (*adapters)();
    OtaOutcome outcome;
    const char* lastLine;
    bool writeAvailableAfter;
    const char* cause;  // the start of the one cause line, or none
};
constexpr const char* kAborted = "ソフトを再起動し、もう一度書き込みを行ってください。";
constexpr const char* kTimeOut = "接続を確認し、もう一度書き込みを行ってください。";
constexpr const char* kPasswordCause = "原因: I/Fボードがアップロード用パスワードを受け付けませんでした。";
constexpr const char* kNotStartedCause = "原因: アップローダー（";
constexpr const char* kUploaderError = "NG:ファームウェアの書き込みを中止しました。";
constexpr const char* kUnsupportedStep =
    "このツールではこのI/Fボードに書き込めません。お使いのI/Fボード対応のツールをお使いください。";

// The run ends as the case says, and whatever went wrong: one result window
// saying NG, the board's mode given back, the image gone, one cause line.
void expectEndsAsPromised(const FailureCase& c)
{
    SimBench b(c.options);
    prepare(b, true);
    if (c.setup)
        c.setup(b);
    Shown shown;
    scriptUpdateWindows(b, shown);
    EXPECT_EQ(RunOtaUpdate(b.state, b.shell, OtaEnvironment{c.adapters}), c.outcome) << c.name;
    EXPECT_EQ(shown.resultWindows, 1) << c.name;
    EXPECT_EQ(shown.verdict, "NG") << c.name;
    EXPECT_EQ(shown.colour, QColor(255, 0, 0)) << c.name;
    EXPECT_EQ(b.board->state().modeWord, 0x0102) << c.name;
    EXPECT_FALSE(QFile::exists(imagePath(b))) << c.name;
    EXPECT_EQ(b.shell.forcedLines.last(), c.lastLine) << c.name;
    EXPECT_EQ(b.shell.writeCommandAvailable, c.writeAvailableAfter) << c.name;
    // The address line comes only where the PC holds no address in the board's network.
    EXPECT_EQ(b.shell.forcedLines.contains("PC側IPアドレスの自動割付に失敗しました。"), c.adapters == noAddress)
        << c.name;
    // One cause line; the record and the result window take the same.
    const QStringList causes = b.shell.forcedLines.filter("原因: ");
    ASSERT_EQ(causes.size(), 1) << c.name << b.shell.forcedLines.join('\n').toStdString();
    EXPECT_TRUE(causes[0].startsWith(QString::fromUtf8(c.cause))) << c.name << causes[0].toStdString();
    EXPECT_EQ(b.state.FCauseLine, causes[0]) << c.name;
    EXPECT_TRUE(shown.explanation.contains(causes[0].mid(4).replace("。", "。\n").chopped(1)))
        << c.name << shown.explanation.toStdString();
}
}  // namespace

TEST(OtaUpdate, EveryFailureEndsInItsOutcomeWithTheModeRestoredAndTheImageGone)
{
    const FailureCase cases[] = {
        {"board reports BR", {"report=br"}, {}, boardNetwork, OtaOutcome::Aborted, kAborted, false,
         "原因: I/Fボードが受け取ったファームウェアを拒否しました（報告「BR」）。もう一度書き込みを行ってください。"},
        {"no report", {"report=none"}, [](SimBench& b) { b.state.opt.Prog_WAIT_TIME = 8000; }, boardNetwork,
         OtaOutcome::TimedOut, kTimeOut, true, "原因: アップロード後 "},
        {"other version after the write", {"version-after=1051DLK00"}, {}, boardNetwork, OtaOutcome::Aborted,
         kAborted, false, "原因: 書き込み後のROMバージョンが「1051DLK00」で、書き込んだ「1050DLK00」と一致しません。"},
        // No write can succeed on it any more: no advice to write again.
        {"version of another family after the write", {"version-after=1050DLK01"}, {}, boardNetwork,
         OtaOutcome::Aborted, kUnsupportedStep, false,
         "原因: 書き込み後のROMバージョン「1050DLK01」は、このツールが書き込むファームウェア「1050DLK00」と系列が異なります。"},
        // The family is compared as the identification compares it, case and all.
        {"lower-case version after the write", {"version-after=1050dlk00"}, {}, boardNetwork, OtaOutcome::Aborted,
         kUnsupportedStep, false, "原因: 書き込み後のROMバージョン「1050dlk00」は、"},
        {"version not read back", {"nack=0x90"}, {}, boardNetwork, OtaOutcome::Aborted, kAborted, false,
         "原因: 書き込み後のROMバージョンを読み取れませんでした。"},
        // The uploader's own end decides: no wait for a report that cannot come.
        {"wrong password, PC address fine", {"password=other"}, {}, boardNetwork, OtaOutcome::UploaderFailed,
         kUploaderError, false, kPasswordCause},
        // The refusal is named even where the adapter check blames the PC's address.
        {"wrong password, no PC address", {"password=other"}, {}, noAddress, OtaOutcome::UploaderFailed,
         kUploaderError, false, kPasswordCause},
    };
    for (const auto& c : cases)
        expectEndsAsPromised(c);
}

// Failures before the uploader reaches the board.
TEST(OtaUpdate, FailureBeforeTheUploadEndsInItsOutcomeWithTheModeRestoredAndTheImageGone)
{
    const FailureCase cases[] = {
        {"PC never joins", {"never-join"}, {}, boardNetwork, OtaOutcome::Aborted, kAborted, true,
         "原因: PCがI/Fボードのアクセスポイント「XB-RM31-OTA」に接続されませんでした。"},
        // An uploader that cannot run ends the run at once (the upload window
        // would be 60 s), not at the deadline.
        {"uploader missing", {}, [](SimBench& b) { b.state.opt.App_ESPOta = b.dir.filePath("none/espota.py"); },
         boardNetwork, OtaOutcome::UploaderFailed, "NG:ファームウェアの書き込みを中止しました。", false, kNotStartedCause},
#ifdef Q_OS_WIN
        {"uploader that is not a program", {}, [](SimBench& b) {
             b.state.opt.App_ESPOta = b.dir.filePath("espota.exe");
             (void)test::writeScriptFile(b.state.opt.App_ESPOta, "never\r\n", false);
         }, boardNetwork, OtaOutcome::UploaderFailed, "NG:ファームウェアの書き込みを中止しました。", false, kNotStartedCause},
#else
        {"uploader without the run permission", {}, [](SimBench& b) {
             b.state.opt.App_ESPOta = b.dir.filePath("espota");
             (void)test::writeScriptFile(b.state.opt.App_ESPOta, {}, false);
         }, boardNetwork, OtaOutcome::UploaderFailed, "NG:ファームウェアの書き込みを中止しました。", false, kNotStartedCause},
        {"uploader whose interpreter is missing", {}, [](SimBench& b) {
             b.state.opt.App_ESPOta = b.dir.filePath("espota");
             (void)test::writeScriptFile(b.state.opt.App_ESPOta, "#!/nonexistent/python\n", true);
         }, boardNetwork, OtaOutcome::UploaderFailed, "NG:ファームウェアの書き込みを中止しました。", false, kNotStartedCause},
#endif
#ifdef Q_OS_WIN
        // No Windows folder name holds "|".
        {"image cannot be written", {},
         [](SimBench& b) { b.state.opt.IniPath = "C:/Kestrel|Flash/KestrelFlashV103.ini"; }, boardNetwork,
         OtaOutcome::Aborted, kAborted, true, "原因: 書き込むファームウェアのファイル（C:/Kestrel|Flash/UOf.bin）"},
#else
        {"image cannot be written", {},
         [](SimBench& b) { b.state.opt.IniPath = "/proc/KestrelFlash/KestrelFlashV103.ini"; }, boardNetwork,
         OtaOutcome::Aborted, kAborted, true, "原因: 書き込むファームウェアのファイル（/proc/KestrelFlash/UOf.bin）"},
#endif
    };
    for (const auto& c : cases)
        expectEndsAsPromised(c);
}

TEST(OtaUpdate, ImageThatCannotBeWrittenIsNamedWithItsReason)
{
    SimBench b;
    prepare(b, true);
    // A file where the image's folder should be: no permission bits let root
    // write there either.
    QFile blocker(b.dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    b.state.opt.IniPath = b.dir.filePath("blocker/KestrelFlash/KestrelFlashV103.ini");
    Shown shown;
    scriptUpdateWindows(b, shown);
    EXPECT_EQ(RunOtaUpdate(b.state, b.shell, OtaEnvironment{boardNetwork}), OtaOutcome::Aborted);
    const QStringList& forced = b.shell.forcedLines;
    const qsizetype at = forced.indexOf("Not Connection");
    ASSERT_GT(at, 0) << forced.join('\n').toStdString();
    EXPECT_EQ(forced[at - 1], "ファームウェアファイルを作成できません: " + b.dir.filePath("blocker/KestrelFlash") +
                                  ": Not a directory");
    EXPECT_EQ(b.board->state().modeWord, 0x0102);  // the restore still ran
    EXPECT_EQ(shown.verdict, "NG");
}

TEST(OtaUpdate, DeclinedPromptRestartsTheBoardAndShowsNoResult)
{
    SimBench b;
    prepare(b, false);
    Shown shown;
    scriptUpdateWindows(b, shown, false);
    EXPECT_EQ(RunOtaUpdate(b.state, b.shell), std::nullopt);
    EXPECT_EQ(shown.resultWindows, 0);
    EXPECT_EQ(b.shell.forcedLines.count("ファームウェアの書き込みをキャンセルしました。"), 1);
    EXPECT_EQ(b.framesToBoard().last(), "02 00 45 01 0A 03 55 0D");
    EXPECT_EQ(b.state.opt.ProgMode, 0);
}

// The connection wait shows the seconds waited of those allowed as it goes.
TEST(OtaUpdate, ConnectionWaitCountsItsSeconds)
{
    SimBench b{"never-join"};
    prepare(b, false);
    QStringList seen;
    const auto sampler = appClock().createTimer([&seen] {
        const QString count = Guage1Dlg ? Guage1Dlg->ProgressBar1->text() : QString();
        if (!count.isEmpty() && !seen.contains(count))
            seen << count;
    });
    sampler->start(Millis(100));
    uint16_t port = 0;
    uint32_t address = 0;
    EXPECT_FALSE(WaitApConnection(b.state, b.shell, port, address, 4000));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), "0 / 4 秒");
    EXPECT_TRUE(seen.contains("2 / 4 秒")) << seen.join('|').toStdString();
    for (const QString& count : seen)
        EXPECT_TRUE(count.endsWith(" / 4 秒")) << count.toStdString();
}

TEST(OtaUpdate, NoAccessPointInformationEndsBeforeThePrompt)
{
    SimBench b{"nack=0x03"};
    prepare(b, false);
    Shown shown;
    scriptUpdateWindows(b, shown);
    EXPECT_EQ(RunOtaUpdate(b.state, b.shell), std::nullopt);
    EXPECT_TRUE(shown.prompt.isEmpty());
    EXPECT_EQ(b.shell.forcedLines, QStringList{"NG"});
}

TEST(OtaUpdate, HangingUploaderIsEndedWhenTheUploadWindowCloses)
{
    SimBench b{"report=none"};
    prepare(b, false);
    b.state.opt.App_ESPOta = standInUploader(b, {"wait"});
    ASSERT_FALSE(b.state.opt.App_ESPOta.isEmpty());
    b.state.opt.Prog_WAIT_TIME = 1500;
    Shown shown;
    scriptUpdateWindows(b, shown);
    EXPECT_EQ(RunOtaUpdate(b.state, b.shell), OtaOutcome::TimedOut);
    EXPECT_EQ(b.state.FCauseLine,
              "原因: アップローダーが 2 秒以内に終わりませんでした。PCとI/FボードのWi-Fi接続を確認してください。");
}

// Figures come faster than the window redraws: one held back is shown once
// its interval is over, so the window ends on the uploader's own last figure.
TEST(OtaUpdate, ProgressWindowEndsOnTheUploadersOwnLastFigure)
{
    SimBench b;
    prepare(b, false);
    b.state.opt.App_ESPOta = standInUploader(
        b, {"out:Uploading: [=========  ] 95%\r", "pause:120", "out:Uploading: [========== ] 97%\r", "wait"});
    ASSERT_FALSE(b.state.opt.App_ESPOta.isEmpty());
    b.state.opt.Prog_WAIT_TIME = 1500;
    Shown shown;
    scriptUpdateWindows(b, shown);
    EXPECT_EQ(RunOtaUpdate(b.state, b.shell), OtaOutcome::TimedOut);
    ASSERT_FALSE(b.shell.percents.empty());
    EXPECT_EQ(b.shell.percents.back(), 97);
}

TEST(OtaUpdate, VerboseLogShowsTheCommandWithTheUploadPasswordMasked)
{
    SimBench b;
    prepare(b, false);
    b.state.FVerbose = 1;
    Shown shown;
    scriptUpdateWindows(b, shown);
    EXPECT_EQ(RunOtaUpdate(b.state, b.shell), OtaOutcome::Written);
    const QString all = b.shell.lines.join('\n');
    EXPECT_TRUE(all.contains("-i " + b.boardIp + " -p 3232 --auth-stdin -r -P ")) << all.toStdString();
    EXPECT_FALSE(all.contains("KW5ZRN4072"));
    EXPECT_TRUE(all.contains("OK: Program Update"));
}

TEST(OtaUpdate, NoConnectBackNamesThePcAddressAndThePortTheUploaderListenedOn)
{
    SimBench b{"report=none"};
    prepare(b, false);
    // An uploader that prints what the public one printed when the board
    // never connected back.
    QFile recorded(KF_UPLOADER_DATA "/public-no-connect-back.txt");
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QString fake = standInUploader(b, {"err:" + QString::fromUtf8(recorded.readAll()), "exit:1"});
    ASSERT_FALSE(fake.isEmpty());
    b.state.opt.App_ESPOta = fake;
    b.state.opt.Prog_WAIT_TIME = 8000;  // room for the uploader to start on a loaded machine
    Shown shown;
    scriptUpdateWindows(b, shown);
    OtaEnvironment env{boardNetwork};
    env.pcAddressToward = [](uint32_t) { return QStringLiteral("192.168.4.2"); };
    env.hostPort = [] { return uint16_t(40123); };
    EXPECT_EQ(RunOtaUpdate(b.state, b.shell, env), OtaOutcome::UploaderFailed);
    const QStringList causes = b.shell.forcedLines.filter("原因: ");
    ASSERT_EQ(causes.size(), 1) << b.shell.forcedLines.join('\n').toStdString();
    EXPECT_TRUE(causes[0].contains("PC（192.168.4.2 ポート 40123）")) << causes[0].toStdString();
}

// The uploader's own end decides: one that fails by itself is an uploader
// error at once, with its code or signal; one that ends well waits for the
// board's report, and a report that never comes is named as such.
TEST(OtaUpdate, UploaderEndDecidesAtOnceAndNamesHowItEnded)
{
    const QString uploader = "原因: アップローダー（espota" + test::kProgramSuffix + "）が書き込み結果なしに";
    const struct {
        const char* body;
        OtaOutcome outcome;
        QString cause;
        bool atOnce;
    } cases[] = {
        {"exit:5", OtaOutcome::UploaderFailed,
         uploader + "終了コード 5 で終了しました。ログの出力を確認してください。", true},
#ifdef Q_OS_WIN
        // Windows ends a crashed program with the exception's status.
        {"crash", OtaOutcome::UploaderFailed,
         uploader + "例外 0xC0000005 で終了しました。ログの出力を確認してください。", true},
#else
        {"signal:9", OtaOutcome::UploaderFailed,
         uploader + "シグナル 9 で終了しました。ログの出力を確認してください。", true},
        {"crash", OtaOutcome::UploaderFailed, uploader + "シグナル 11 で", true},
#endif
        {"exit:0", OtaOutcome::TimedOut, "原因: アップロード後 ", false},
    };
    for (const auto& c : cases) {
        SimBench b{"report=none"};
        prepare(b, false);
        b.state.opt.OldDousaMode = 0x0102;
        b.state.opt.App_ESPOta = standInUploader(b, {c.body});
        b.state.opt.Prog_WAIT_TIME = 20000;
        Shown shown;
        scriptUpdateWindows(b, shown);
        EXPECT_EQ(RunOtaUpdate(b.state, b.shell, OtaEnvironment{boardNetwork}), c.outcome) << c.body;
        EXPECT_TRUE(b.state.FCauseLine.startsWith(c.cause)) << b.state.FCauseLine.toStdString();
        if (c.outcome == OtaOutcome::TimedOut) {
            EXPECT_TRUE(b.state.FCauseLine.endsWith(" 秒、I/Fボードから書き込み結果の報告がありません。"
                                                    "I/Fボードの電源とシリアル接続を確認してください。"))
                << b.state.FCauseLine.toStdString();
        }
        // From the confirmed prompt: the join (1.5 s), the uploader, the restore.
        const uint64_t took = b.clock.elapsed();
        EXPECT_EQ(took < 10000, c.atOnce) << c.body << took;
        EXPECT_EQ(b.board->state().modeWord, 0x0102) << c.body;
        if (c.outcome == OtaOutcome::UploaderFailed) {
            EXPECT_TRUE(shown.explanation.startsWith("\nespota" + test::kProgramSuffix + "でエラーが発生しました。\n\n"))
                << shown.explanation.toStdString();
        }
    }
}

// The serial line lost while the board's report is due: the wait ends at
// once with the lost line as its cause, and the mode record stays for the
// next start to give the board its mode back.
// The board acknowledges the mode given back only after the wait: a forced
// line and the result window say the mode could not be confirmed; the record
// stays, and the close gives the mode back.
TEST(OtaUpdate, RestoreAcknowledgedTooLateIsSaidAndTheRecordStays)
{
    SimBench b{"late=0x01:2", "late-by=5000"};  // the probe's switch is the first mode command
    prepare(b, true);
    Shown shown;
    scriptUpdateWindows(b, shown);
    EXPECT_EQ(RunOtaUpdate(b.state, b.shell, OtaEnvironment{boardNetwork}), OtaOutcome::Written);
    const QString note = "I/Fボードの動作モード（0x0102）の設定を確認できませんでした。動作モードは記録してあり、終了時または次回の起動時に戻します。";
    EXPECT_EQ(b.shell.forcedLines.filter(note).size(), 1);
    EXPECT_TRUE(shown.explanation.endsWith("\n\nI/Fボードの動作モード（0x0102）の設定を確認できませんでした。\n"
                                           "動作モードは記録してあり、終了時または次回の起動時に戻します。"))
        << shown.explanation.toStdString();
    const QString record = modeRecordPath(b.state.opt.IniPath, b.state.opt.ComPort);
    EXPECT_FALSE(loadModeRecords(record, b.state.opt.ComPort).records.empty());
    RestoreBoardAtClose(b.state, b.shell);
    EXPECT_EQ(b.board->state().modeWord, 0x0102);
    EXPECT_TRUE(loadModeRecords(record, b.state.opt.ComPort).records.empty());
}

TEST(OtaUpdate, LineLostInTheReportWaitEndsAtOnceAndKeepsTheModeRecord)
{
    SimBench b{"report=unplug"};
    prepare(b, true);
    const QString record = modeRecordPath(b.state.opt.IniPath, b.state.opt.ComPort);
    ASSERT_FALSE(loadModeRecords(record, b.state.opt.ComPort).records.empty());
    Shown shown;
    scriptUpdateWindows(b, shown);
    EXPECT_EQ(RunOtaUpdate(b.state, b.shell, OtaEnvironment{boardNetwork}), OtaOutcome::Aborted);
    EXPECT_LT(b.clock.elapsed(), 15000u);  // the upload window is 60 s
    EXPECT_EQ(b.state.FCauseLine, "原因: I/Fボードとのシリアル接続（COM" + QString::number(b.state.opt.ComPort) +
                                      "）が切れました。ケーブルを確認してください。動作モードは次にI/Fボードを確認する時に戻します。");
    EXPECT_EQ(b.shell.forcedLines.filter("原因: ").size(), 1);
    EXPECT_FALSE(loadModeRecords(record, b.state.opt.ComPort).records.empty());
    EXPECT_EQ(shown.verdict, "NG");
}

// A line lost after the board's good report, while its version is read
// back, is named as the lost line, not as an unreadable version.
TEST(OtaUpdate, LineLostAtVerificationIsNamedAsTheLostLine)
{
    SimBench b{"unplug=0x90"};
    prepare(b, true);
    Shown shown;
    scriptUpdateWindows(b, shown);
    EXPECT_EQ(RunOtaUpdate(b.state, b.shell, OtaEnvironment{boardNetwork}), OtaOutcome::Aborted);
    EXPECT_TRUE(b.state.FCauseLine.startsWith("原因: I/Fボードとのシリアル接続（COM")) << b.state.FCauseLine.toStdString();
    EXPECT_FALSE(loadModeRecords(modeRecordPath(b.state.opt.IniPath, b.state.opt.ComPort), b.state.opt.ComPort).records.empty());
}

// The report wait is a phase of its own: its header, and the time left of
// the upload window counting down.
TEST(OtaUpdate, ReportWaitShowsItsPhaseAndTheTimeLeft)
{
    SimBench b{"report=none"};
    prepare(b, false);
    b.state.opt.Prog_WAIT_TIME = 20000;
    Shown shown;
    scriptUpdateWindows(b, shown);
    QStringList seen;
    const auto sampler = appClock().createTimer([&seen] {
        if (!Guage1Dlg || Guage1Dlg->Label1->text() != "I/Fボードの書き込み結果を待っています")
            return;
        const QString left = Guage1Dlg->ProgressBar1->text();
        if (!Guage1Dlg->CT->isVisible() && !seen.contains(left))
            seen << left;
    });
    sampler->start(Millis(100));
    EXPECT_EQ(RunOtaUpdate(b.state, b.shell, OtaEnvironment{boardNetwork}), OtaOutcome::TimedOut);
    ASSERT_GE(seen.size(), 5) << seen.join('|').toStdString();
    for (qsizetype i = 0; i < seen.size(); ++i) {
        ASSERT_TRUE(seen[i].startsWith("残り ") && seen[i].endsWith(" 秒")) << seen[i].toStdString();
        if (i > 0) {
            EXPECT_LT(seen[i].mid(3).chopped(2).toInt(), seen[i - 1].mid(3).chopped(2).toInt());
        }
    }
    EXPECT_EQ(seen.last(), "残り 1 秒");
}

// The run's time ends with its result: the window that shows it may stay
// open as long as it likes.
TEST(OtaUpdate, ResultIsTimedBeforeItsWindowShows)
{
    SimBench b{"report=br"};
    prepare(b, false);
    b.prompts.dialogs.push_back([](QDialog&) { return QDialog::Accepted; });
    uint32_t shownAt = 0;
    b.prompts.dialogs.push_back([&b, &shownAt](QDialog&) {
        shownAt = b.clock.tickCount();
        b.clock.advance(Millis(60000));
        return QDialog::Accepted;
    });
    EXPECT_EQ(RunOtaUpdate(b.state, b.shell), OtaOutcome::Aborted);
    ASSERT_TRUE(b.state.FResultTick.has_value());
    EXPECT_LE(*b.state.FResultTick, shownAt);
    EXPECT_GT(*b.state.FResultTick, shownAt - 1000);
}

TEST(ResultWindow, KnownCauseTakesThePlaceOfTheGeneralAdviceAndTheUploaderIsNamed)
{
    const QString password = "原因: I/Fボードがアップロード用パスワードを受け付けませんでした。"
                             "「設定」→「パスワード設定」で確認してください。";
    const struct {
        OtaOutcome outcome;
        QString cause;
        QString uploader;
        QString shown;
    } cases[] = {
        {OtaOutcome::Written, {}, "kf-espota", "\nファームウェア書き込みが正常に完了しました。"},
        {OtaOutcome::UploaderFailed, {}, "espota.exe",
         "\nespota.exeでエラーが発生しました。\n\n接続製品とソフトを再起動してください。"},
        {OtaOutcome::UploaderFailed, password, "espota.py",
         "\nespota.pyでエラーが発生しました。\n\nI/Fボードがアップロード用パスワードを受け付けませんでした。\n"
         "「設定」→「パスワード設定」で確認してください。"},
        {OtaOutcome::Aborted, {}, "kf-espota",
         "\nファームウェア書き込みを中止しました。\n\nソフトを再起動し、もう一度書き込みを行ってください。"},
        {OtaOutcome::Aborted, "原因: I/Fボードが受け取ったファームウェアを拒否しました（報告「BR」）。もう一度書き込みを行ってください。",
         "kf-espota",
         "\nファームウェア書き込みを中止しました。\n\nI/Fボードが受け取ったファームウェアを拒否しました（報告「BR」）。\n"
         "もう一度書き込みを行ってください。"},
        {OtaOutcome::TimedOut, {}, "kf-espota",
         "\nタイムアウトしました。\n\n接続を確認し、もう一度書き込みを行ってください。"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resultExplanation(c.outcome, c.cause, c.uploader), c.shown) << c.shown.toStdString();
}

// Where the shell offers the write again (the window), no line tells the
// technician to restart: the result window and the log give one next step,
// the same text, which names what to do for the cause.
TEST(OtaUpdate, WhereTheWriteIsOfferedAgainTheWindowAndTheLogSayOneNextStep)
{
    const struct {
        const char* name;
        std::vector<const char*> options;
        std::optional<OtaOutcome> outcome;
        QString nextStep;  // empty: the write is not offered again
    } cases[] = {
        {"board reports BR", {"report=br"}, OtaOutcome::Aborted,
         "「書き込み開始」で、COM1 のI/Fボードを再確認してから書き込みをやり直せます。"},
        {"PC never joins", {"never-join"}, OtaOutcome::Aborted,
         "「書き込み開始」を押し、案内が出たらPCのWi-Fiを「XB-RM31-OTA」に接続してからOKを押してください。"},
        {"cable pulled while the report is due", {"report=unplug"}, OtaOutcome::Aborted,
         "ケーブルを接続し直してから「書き込み開始」を押してください。COM1 を開き直し、I/Fボードを再確認してから書き込みます。"},
        {"wrong password", {"password=other"}, OtaOutcome::UploaderFailed,
         "「書き込み開始」で、COM1 のI/Fボードを再確認してから書き込みをやり直せます。"},
        {"another family after the write", {"version-after=1050DLK01"}, OtaOutcome::Aborted, {}},
    };
    for (const auto& c : cases) {
        SimBench b(c.options);
        b.shell.offersWriteAgain = true;
        prepare(b, true);
        Shown shown;
        scriptUpdateWindows(b, shown);
        EXPECT_EQ(RunOtaUpdate(b.state, b.shell, OtaEnvironment{boardNetwork}), c.outcome) << c.name;
        EXPECT_EQ(b.state.FWriteOfferedAgain, !c.nextStep.isEmpty()) << c.name;
        const QString all = b.shell.forcedLines.join('\n') + '\n' + shown.explanation;
        EXPECT_FALSE(all.contains("再起動")) << c.name << all.toStdString();
        if (c.nextStep.isEmpty()) {
            EXPECT_TRUE(b.state.FBoardUnsupported) << c.name;
            EXPECT_EQ(b.shell.forcedLines.last(), kUnsupportedStep) << c.name;
            EXPECT_TRUE(shown.explanation.endsWith(kUnsupportedStep)) << c.name;
            continue;
        }
        EXPECT_EQ(b.shell.forcedLines.last(), c.nextStep) << c.name << all.toStdString();
        EXPECT_TRUE(shown.explanation.endsWith("\n" + c.nextStep)) << c.name << shown.explanation.toStdString();
    }
}

TEST(UpdateTickTimeout, MarksAndTestsOnItsOwnStartMark)
{
    VirtualClock clock(0xFFFFFF00u);
    ClockOverride use(clock);
    EXPECT_TRUE(UpdateTickTimeout(0, 1000));
    clock.advance(Millis(999));
    EXPECT_FALSE(UpdateTickTimeout(1, 1000));
    clock.advance(Millis(1));
    EXPECT_TRUE(UpdateTickTimeout(1, 1000));
    EXPECT_FALSE(UpdateTickTimeout(2, 0));
}

namespace {
// The PC's Wi-Fi as the run sees it: records what it was asked.
struct WifiRecord {
    bool joins = true;
    QString failure;  // the note of a join that fails
    QStringList calls;
    std::function<void()> onRestore;
};

class RecordingWifiJoin final : public WifiJoin {
public:
    explicit RecordingWifiJoin(WifiRecord& r) : r_(r) {}
    WifiStep join(const QString& ssid, const QString& password, Millis timeout) override
    {
        r_.calls << "join " + ssid + " " + password + " " + QString::number(timeout.count());
        return {r_.joins, r_.joins ? QString() : r_.failure};
    }
    WifiStep restore() override
    {
        r_.calls << "restore";
        if (r_.onRestore)
            r_.onRestore();
        return {true, "元の接続「HomeNet」に戻しました"};
    }

private:
    WifiRecord& r_;
};

OtaEnvironment wifiEnvironment(WifiRecord& record)
{
    OtaEnvironment env{boardNetwork};
    env.wifiJoin = [&record] { return std::make_unique<RecordingWifiJoin>(record); };
    return env;
}

void acceptEveryWindow(SimBench& b)
{
    for (int i = 0; i < 3; ++i)
        b.prompts.dialogs.push_back([](QDialog&) { return QDialog::Accepted; });
}
}  // namespace

TEST(OtaUpdateJoin, JoinedByItselfSkipsThePromptAndGivesTheWifiBackAfterTheUpload)
{
    SimBench b;
    prepare(b, true);
    b.state.FJoinAp = true;
    b.state.opt.CONECT_WAIT_TIME = 7000;
    acceptEveryWindow(b);
    WifiRecord wifi;
    bool verifiedBeforeRestore = false;
    wifi.onRestore = [&] { verifiedBeforeRestore = !b.shell.forcedLines.filter("DLK-ROMVer").isEmpty(); };
    EXPECT_EQ(RunOtaUpdate(b.state, b.shell, wifiEnvironment(wifi)), OtaOutcome::Written);

    EXPECT_EQ(wifi.calls, QStringList({"join XB-RM31-OTA PelicanBox 7000", "restore"}));
    EXPECT_TRUE(verifiedBeforeRestore);
    EXPECT_TRUE(b.prompts.shownDialogs.filter("TMsg1Dlg").isEmpty()) << b.prompts.shownDialogs.join(',').toStdString();
    const QStringList& forced = b.shell.forcedLines;
    EXPECT_EQ(forced.count("Wi-Fi: アクセスポイント「XB-RM31-OTA」に接続しました。"), 1);
    EXPECT_EQ(forced.count("Wi-Fi: 元の接続「HomeNet」に戻しました。"), 1);
    EXPECT_FALSE(b.shell.memo.lines.join('\n').contains("PelicanBox"));
}

// Where the join cannot be done the technician is asked as before, with the
// reason in the log; nothing is given back that was not taken.
TEST(OtaUpdateJoin, FailedJoinFallsBackToThePromptWithItsReason)
{
    SimBench b;
    prepare(b, true);
    b.state.opt.fJoinAp = 1;  // the windows' setting
    Shown shown;
    scriptUpdateWindows(b, shown);
    WifiRecord wifi;
    wifi.joins = false;
    // A reason from outside that quotes the secret is masked.
    wifi.failure = "NetworkManagerが接続を拒否しました（bad psk PelicanBox）";
    EXPECT_EQ(RunOtaUpdate(b.state, b.shell, wifiEnvironment(wifi)), OtaOutcome::Written);
    EXPECT_EQ(wifi.calls, QStringList({"join XB-RM31-OTA PelicanBox 15000"}));
    EXPECT_EQ(shown.prompt, "SSID      : XB-RM31-OTA\nPassword  : PelicanBox");
    EXPECT_EQ(b.shell.forcedLines.count(
                  "Wi-Fi: 自動で接続できません（NetworkManagerが接続を拒否しました（bad psk ***））。手動で接続してください。"),
              1)
        << b.shell.forcedLines.join('\n').toStdString();
    EXPECT_FALSE(b.shell.memo.lines.join('\n').contains("PelicanBox"));
}

TEST(OtaUpdateJoin, WithoutTheSettingOrOptionTheWifiIsLeftAlone)
{
    SimBench b;
    prepare(b, true);
    Shown shown;
    scriptUpdateWindows(b, shown);
    WifiRecord wifi;
    EXPECT_EQ(RunOtaUpdate(b.state, b.shell, wifiEnvironment(wifi)), OtaOutcome::Written);
    EXPECT_TRUE(wifi.calls.isEmpty());
    EXPECT_FALSE(shown.prompt.isEmpty());
}

// A board that never sees the PC: the run ends NG and the Wi-Fi is still given back.
TEST(OtaUpdateJoin, WifiIsGivenBackWhenTheBoardNeverSeesThePc)
{
    SimBench b{"never-join"};
    prepare(b, true);
    b.state.FJoinAp = true;
    b.state.opt.CONECT_WAIT_TIME = 2000;
    acceptEveryWindow(b);
    WifiRecord wifi;
    EXPECT_EQ(RunOtaUpdate(b.state, b.shell, wifiEnvironment(wifi)), OtaOutcome::Aborted);
    EXPECT_EQ(wifi.calls, QStringList({"join XB-RM31-OTA PelicanBox 2000", "restore"}));
}
