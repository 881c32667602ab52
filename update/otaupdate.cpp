#include "otaupdate.h"

#include "boardcommands.h"
#include "firmwareimage.h"
#include "guage1.h"
#include "identification.h"
#include "launchcheck.h"
#include "moderecord.h"
#include "msgdlg1.h"
#include "progresswindow.h"
#include "selectespota.h"
#include "prompter.h"
#include "toolrunner.h"
#include "uploadercommand.h"
#include "uploaderoutput.h"
#include "visibletext.h"
#include "wifiaddress.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QUdpSocket>
#include <algorithm>
#include <memory>

namespace kf {

namespace {
constexpr int kRestoreTimeout = 2000;
// The join is seen within this much of the board's report; each poll is
// one short frame each way on the serial line.
constexpr Millis kPollPause{50};
// After the restart that follows a good write the board is silent while it
// starts again: the model-name query is repeated this often, within the one
// answer time-out the single query had.
constexpr Millis kModelNameRetry{50};
constexpr Millis kAfterRestartPause{2000};
constexpr Millis kFigureInterval{250};
// Beside the waits a board's Wi-Fi steps are given: its switch into the
// update mode (a restart) and giving the Wi-Fi back afterwards.
constexpr Millis kTurnHoldMargin{15000};

uint32_t g_updateStart = 0;

// What the record names the image by: lower-case hex; empty when unreadable.
QString fileSha256(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

QString elapsedMs(const TAppState& state)
{
    return QString::number(ticksSince(state.FUpdateWatch, appClock().tickCount())) + QStringLiteral("ms");
}

bool askToJoinAccessPoint(TAppState& state, TShell& shell)
{
    TMsg1Dlg dlg(shell.Window());
    dlg.setWindowTitle(QStringLiteral("OTA経由のアップデート開始"));
    dlg.lMessage1->setText(QStringLiteral("パソコンを以下のWi-Fiアクセスポイント\nに接続してください。"));
    dlg.lMessage2->setText(QStringLiteral("接続完了後OKを押してください。\n書き込みが開始されます。"));
    // The board's name for its access point, as one line whatever it holds.
    dlg.Memo1->appendPlainText(QStringLiteral("SSID      : ") + visibleText(state.FOtaAp.Ssid));
    dlg.appendSecretLine(QStringLiteral("Password  : "), state.FOtaAp.Password);
    return prompter().exec(dlg) == QDialog::Accepted;
}

enum class ApJoin { Joined, Declined, Failed };

// Joins the PC to the board's access point through the system's Wi-Fi when
// asked to; where that cannot be done the technician is asked as before,
// unless nobody is there to ask: then the join failed, and the cause line
// says why. `joined` keeps the way back to the PC's own connection.
ApJoin joinAccessPoint(TAppState& state, TShell& shell, const OtaEnvironment& env, std::unique_ptr<WifiJoin>& joined)
{
    if ((state.opt.fJoinAp != 0 || state.FJoinAp) && env.wifiJoin) {
        const QString ap = QStringLiteral("「") + state.FOtaAp.Ssid + QStringLiteral("」");
        shell.AddLog(QStringLiteral("Wi-Fi: アクセスポイント") + ap + QStringLiteral("に接続しています。"), true);
        auto wifi = env.wifiJoin();
        const WifiStep step = wifi->join(state.FOtaAp.Ssid, state.FOtaAp.Password,
                                         Millis(std::max(state.opt.CONECT_WAIT_TIME, 0)));
        if (step.ok) {
            shell.AddLog(QStringLiteral("Wi-Fi: アクセスポイント") + ap + QStringLiteral("に接続しました。"), true);
            joined = std::move(wifi);
            return ApJoin::Joined;
        }
        const QString why = withoutSecret(step.note, state.FOtaAp.Password);
        if (state.FJoinApUnattended) {
            shell.AddLog(QStringLiteral("Wi-Fi: 自動で接続できません（") + why + QStringLiteral("）。"), true);
            CauseFacts facts;
            facts.ssid = state.FOtaAp.Ssid;
            state.FCauseLine = failureCauseLine(UploadFailure::NotOnAccessPoint, facts) + QStringLiteral("（") + why +
                               QStringLiteral("）");
            shell.AddLog(state.FCauseLine, true);
            return ApJoin::Failed;
        }
        shell.AddLog(QStringLiteral("Wi-Fi: 自動で接続できません（") + why + QStringLiteral("）。手動で接続してください。"),
                     true);
    }
    return askToJoinAccessPoint(state, shell) ? ApJoin::Joined : ApJoin::Declined;
}

// Gives the PC's Wi-Fi back to the connection it had before the join.
void giveWifiBack(TAppState& state, TShell& shell, std::unique_ptr<WifiJoin>& joined)
{
    if (!joined)
        return;
    const WifiStep step = joined->restore();
    joined.reset();
    const QString note = withoutSecret(step.note, state.FOtaAp.Password);
    if (!note.isEmpty())
        shell.AddLog(QStringLiteral("Wi-Fi: ") + note +
                         (step.ok ? QStringLiteral("。") : QStringLiteral("。PCのWi-Fi接続を確認してください。")),
                     true);
}

// Waits for the PC's Wi-Fi adapter while another port's board has it; null,
// with the cause in the state and the log, when the turn does not come.
std::unique_ptr<WifiTurn> takeWifiTurn(TAppState& state, TShell& shell, const OtaEnvironment& env)
{
    shell.ReportPhase(QStringLiteral("wifi-turn"));
    const uint32_t start = appClock().tickCount();
    WifiTurn::Wait wait = env.wifiTurn(wifiTurnBound(state.opt));
    const uint32_t waited = ticksSince(start, appClock().tickCount());
    if (wait.turn && waited >= 100)
        shell.AddLog(QStringLiteral("Wi-Fi: 他のポートの書き込みを ") + QString::number(waited) +
                         QStringLiteral("ms 待ちました。"),
                     true);
    if (!wait.causeLine.isEmpty()) {
        state.FCauseLine = wait.causeLine;
        shell.AddLog(wait.causeLine, true);
    }
    return std::move(wait.turn);
}

// The outcome's last lines; a next step (empty: none) takes the place of
// the advice to restart, and follows the others, as in the result window.
void logFinalLines(TShell& shell, OtaOutcome outcome, const QString& nextStep)
{
    const auto log = [&shell](const char* text) { shell.AddLog(QString::fromUtf8(text), true); };
    switch (outcome) {
    case OtaOutcome::Written: log("OK:ファームウェア書き込みが正常に完了しました。"); return;
    case OtaOutcome::TimedOut:
        log("NG:タイムアウトしました。");
        log("接続を確認し、もう一度書き込みを行ってください。");
        break;
    case OtaOutcome::UploaderFailed: log("NG:ファームウェアの書き込みを中止しました。"); break;
    case OtaOutcome::Aborted:
        log("NG:ファームウェアの書き込みを中止しました。");
        if (nextStep.isEmpty())
            log("ソフトを再起動し、もう一度書き込みを行ってください。");
        break;
    }
    if (!nextStep.isEmpty())
        shell.AddLog(nextStep, true);
}

// The run's cause line: logged (forced) and kept for the record. The first
// cause found stands; a run stopped by a signal has its own line.
void logCause(TAppState& state, TShell& shell, UploadFailure cause, const CauseFacts& facts)
{
    if (cause == UploadFailure::None || !state.FCauseLine.isEmpty() || runStopping())
        return;
    state.FCauseLine = failureCauseLine(cause, facts);
    shell.AddLog(state.FCauseLine, true);
}

QString boardPort(const TAppState& state)
{
    return QStringLiteral("COM") + QString::number(state.opt.ComPort);
}

// After the board reported a good write: restart it and read its version back.
OtaOutcome verifyWrittenVersion(TAppState& state, TShell& shell)
{
    TBoardCommands board(state, shell);
    shell.ReportPhase(QStringLiteral("verify"));
    shell.AddLog(QStringLiteral("OK: Program Update"), false);
    const uint32_t restartSent = appClock().tickCount();
    board.ESP32_RestartCmd(state.opt.CHK_DLK_TIME);
    // A repeated query is safe only while no answer to an earlier one can come
    // after it and be taken for the next command's: the board's answer delay,
    // seen on the restart command, must fit a retry several times over. A slow
    // board gets the one query with the whole time-out, as before.
    const Millis answerDelay(ticksSince(restartSent, appClock().tickCount()));
    board.GetModelNameWhenBack(TTComXDlg::kAnswerTimeout, std::max(kModelNameRetry, 4 * answerDelay));
    const bool read = board.GetRomVersion();
    if (read)
        state.FRomVersionAfter = state.FRomVersion;
    if (read && state.FEspotaOk) {
        shell.AddLog(QStringLiteral("DLK-ROMVer : ") + state.FRomVersion, true);
        if (state.FRomVersion == state.FFirmVersion)
            return OtaOutcome::Written;
    }
    shell.AddLog(QStringLiteral("NG: Program Update"), false);
    CauseFacts facts;
    facts.foundVersion = state.FRomVersion;
    facts.carriedVersion = state.FFirmVersion;
    facts.port = boardPort(state);
    // A board now running another family's firmware is refused by every
    // identification that follows.
    state.FBoardUnsupported = read && !sameFirmwareFamily(state.FFirmVersion, state.FRomVersion);
    logCause(state, shell,
             state.TComXDlg->LinkLost() ? UploadFailure::PortLost
             : !read                    ? UploadFailure::VersionUnread
             : state.FBoardUnsupported  ? UploadFailure::VersionOtherFamily
             : !state.FEspotaOk         ? UploadFailure::UploaderReportedError
                                        : UploadFailure::VersionMismatch,
             facts);
    return OtaOutcome::Aborted;
}

// The figures of the upload in the progress window, from the uploader's
// output. Redrawn a few times a second at most: each redraw of the window
// costs more than reading the figure, and the eye takes no more.
// A figure held back is shown once its interval is over, so the window
// always ends on the uploader's own last figure.
std::function<void(const QString&)> progressShower(TShell& shell, qint64 imageBytes)
{
    struct Shower {
        explicit Shower(TShell& s, qint64 bytes) : shell(s), tracker(bytes) {}
        TShell& shell;
        ProgressTracker tracker;
        std::optional<uint32_t> shownAt;
        std::optional<UploadProgress> heldBack;
        std::unique_ptr<ClockTimer> later;
        void show(const UploadProgress& progress, uint32_t now)
        {
            shownAt = now;
            heldBack.reset();
            if (Guage1Dlg)
                Guage1Dlg->setProgressText(progressText(progress));
            shell.ReportUploadPercent(progress.percent);
        }
    };
    auto shower = std::make_shared<Shower>(shell, imageBytes);
    shower->later = appClock().createTimer([s = shower.get()] {
        s->later->stop();
        if (s->heldBack)
            s->show(*s->heldBack, appClock().tickCount());
    });
    return [shower](const QString& chunk) {
        const uint32_t now = appClock().tickCount();
        const auto progress = shower->tracker.feed(chunk, now);
        if (!progress)
            return;
        const uint32_t since = shower->shownAt ? ticksSince(*shower->shownAt, now) : UINT32_MAX;
        if (since >= uint32_t(kFigureInterval.count()) || progress->percent >= 100) {
            shower->later->stop();
            shower->show(*progress, now);
            return;
        }
        shower->heldBack = progress;
        if (!shower->later->isActive())
            shower->later->start(Millis(uint32_t(kFigureInterval.count()) - since));
    };
}

// What the uploader's output tells about the run: the cause it shows, and
// the facts a cause line names.
struct UploadTale {
    UploadFailure cause = UploadFailure::None;
    CauseFacts facts;
};

UploadTale readUploadOutput(const TAppState& state, const OtaEnvironment& env, const UploadTarget& target,
                            const QStringList& output)
{
    const QString all = output.join(QString());
    UploadTale tale{classifyUploaderOutput(all),
                    {state.FOtaAp.Ssid, {}, target.hostPort, target.uploaderPath, target.imagePath}};
    tale.facts.port = boardPort(state);
    tale.facts.carriedVersion = state.FFirmVersion;
    const auto listened = listenPointInOutput(all);
    if (listened && listened->address != QLatin1String("0.0.0.0"))
        tale.facts.pcAddress = listened->address;
    else if (tale.cause == UploadFailure::NoConnectBack && env.pcAddressToward)
        tale.facts.pcAddress = env.pcAddressToward(target.ipAddr);
    if (listened)
        tale.facts.pcPort = listened->port;
    return tale;
}

// An uploader that ended without its success may have ended because the
// board refused the image: the board's report, on its way over the serial
// line, is given this long to arrive.
constexpr Millis kReportAfterFailedUploader{1000};

// Runs the uploader: true when it ran and ended well enough for the board's
// report to decide; otherwise the run's outcome is an uploader error.
bool runUploader(TAppState& state, TShell& shell, const OtaEnvironment& env, const UploadTarget& target,
                 ToolExit& exit, bool& reportedError, QStringList& output)
{
    ToolRunHooks hooks;
    hooks.logMemo = shell.LogMemo();
    hooks.espotaOk = &state.FEspotaOk;
    hooks.errorReported = &reportedError;
    // The board's address as it reported it when the PC joined, and the mask
    // read at identification.
    const BoardNetwork board{state.FBoardParam.TCPAddr, state.FBoardParam.NetMASK};
    hooks.checkWiFiAddress = [&shell, &env, board]() -> std::optional<bool> {
        // Without the board's own address there is no network to look for.
        if (!isUnicastAddress(board.address, board.netmask))
            return std::nullopt;
        QStringList linkLocal;
        const bool ok = CheckWiFiAddress(env.adapters(), board, linkLocal);
        for (const QString& line : linkLocal)
            shell.AddLog(line, true);
        return ok;
    };
    hooks.addForcedLog = [&shell](const QString& line) { shell.AddLog(line, true); };
    hooks.showDot = [](const QString& pattern) {
        if (Guage1Dlg)
            Guage1Dlg->setDots(pattern);
    };
    // An uploader that outlives the upload window is ended, so the board is
    // never left waiting in its update mode for ever.
    hooks.deadlineStart = g_updateStart;
    hooks.deadline = Millis(state.opt.Prog_WAIT_TIME);
    hooks.onOutput = progressShower(shell, QFileInfo(target.imagePath).size());
    // An uploader may print what it was given (its arguments, its input).
    hooks.secrets = {target.password, state.FOtaAp.Password};
    hooks.exit = &exit;
    // An uploader that cannot run ends the run at once, not at the deadline,
    // and the board goes back to its mode meanwhile.
    const QString launch = launchProblem(target.uploaderPath);
    if (!launch.isEmpty())
        shell.AddLog(launch, true);
    return launch.isEmpty() && RunToolCommand(uploaderCommand(target), output, hooks);
}

// The board's report after the uploader ended, in a phase of its own: the
// progress window counts down what is left of the upload window. A lost
// line or a stop ends it at once.
OtaOutcome awaitReport(TAppState& state, TShell& shell, ProgressWindow& progress, const ToolExit& exit,
                       const UploadTale& tale)
{
    shell.ReportPhase(QStringLiteral("report"));
    const TTComXDlg& link = *state.TComXDlg;
    const uint32_t limit = uint32_t(state.opt.Prog_WAIT_TIME);
    const auto elapsed = [] { return ticksSince(g_updateStart, appClock().tickCount()); };
    const uint32_t uploadEnded = std::min(elapsed(), limit);
    if (link.FUpdateReported == 0)
        progress.enterPhase(ProgressSpec::reportWait());
    for (;;) {
        if (link.FUpdateReported == 1 && link.FUpdateOk != 0)
            return verifyWrittenVersion(state, shell);
        if (link.FUpdateReported == 1) {
            shell.AddLog(QStringLiteral("NG: Program Update"), false);
            logCause(state, shell, UploadFailure::BoardRefusedImage, tale.facts);
            return OtaOutcome::Aborted;
        }
        if (runStopping())
            return OtaOutcome::Aborted;
        // No report can come over a line that is gone; the mode record stays
        // for the next start to give the board its mode back.
        if (link.LinkLost()) {
            logCause(state, shell, UploadFailure::PortLost, tale.facts);
            return OtaOutcome::Aborted;
        }
        const uint32_t now = elapsed();
        if (now >= limit) {
            shell.AddLog(QStringLiteral("NG: Time Over"), false);
            CauseFacts facts = tale.facts;
            const bool uploaderCutShort = exit.kind == ToolExit::Kind::EndedByRun;
            facts.seconds = int(((uploaderCutShort ? limit : limit - uploadEnded) + 500) / 1000);
            logCause(state, shell,
                     !uploaderCutShort                     ? UploadFailure::NoReport
                     : tale.cause != UploadFailure::None ? tale.cause
                                                           : UploadFailure::UploaderNotFinished,
                     facts);
            return OtaOutcome::TimedOut;
        }
        progress.showTimeLeft(Millis(limit - now), Millis(limit - uploadEnded));
        // Sleeps until the next event (the receive timer's tick at the latest).
        appClock().pumpEvents(Millis(limit - now));
    }
}

// Runs the uploader, then waits for the board's report within the upload window.
// `wifiDone` is called once the uploader has ended: the Wi-Fi is not needed after it.
OtaOutcome uploadAndAwaitReport(TAppState& state, TShell& shell, const OtaEnvironment& env, const QString& image,
                                const std::function<void()>& wifiDone)
{
    state.FOtaAp.Port = kOtaPort;
    const uint16_t hostPort = env.hostPort ? env.hostPort() : 0;
    const UploadTarget target{state.opt.App_ESPOta, state.FOtaAp.IpAddr, state.FOtaAp.Port, state.FOtaPassword, image,
                              hostPort};
    if (state.FVerbose)
        shell.AddLog(uploaderCommandLine(target), true);

    ProgressWindow progress(shell.Window(), shell.StatusBar(), ProgressSpec::otaUpload());
    ToolExit exit;
    bool reportedError = false;
    QStringList output;
    const bool ran = runUploader(state, shell, env, target, exit, reportedError, output);
    wifiDone();
    UploadTale tale = readUploadOutput(state, env, target, output);
    const TTComXDlg& link = *state.TComXDlg;
    // An uploader that failed on its own (its exit, or an error it printed
    // before ending well) decides at once, unless the board's report comes with it.
    const bool failedAlone =
        ran && (exit.failed() || reportedError) &&
        !appClock().waitUntil([&link] { return link.FUpdateReported == 1 || link.LinkLost() || runStopping(); },
                              kReportAfterFailedUploader);
    if (!ran || failedAlone) {
        // A runner that failed without a word from the tool could not start it.
        if (tale.cause == UploadFailure::None && !ran && output.isEmpty())
            tale.cause = UploadFailure::UploaderNotStarted;
        if (tale.cause == UploadFailure::None && ran)
            tale.cause = exit.kind == ToolExit::Kind::Signalled ? UploadFailure::UploaderSignalled
                                                                : UploadFailure::UploaderExited;
        tale.facts.exitCode = exit.code;
        logCause(state, shell, tale.cause, tale.facts);
        shell.AddLog(QStringLiteral("NG: ERROR ") + uploaderFileName(target.uploaderPath), false);
        return OtaOutcome::UploaderFailed;
    }
    return awaitReport(state, shell, progress, exit, tale);
}

// Gives the board its start-up mode back. A board that did not acknowledge
// it in time may or may not have taken it: what the result window should add
// then (the record stays, for the close or the next start); empty otherwise.
QString restoreBoardMode(TAppState& state, TShell& shell)
{
    TBoardCommands board(state, shell);
    if (board.SetDLKMode(state.opt.OldDousaMode, kRestoreTimeout)) {
        DropModeRecord(state);
        state.FModeRestored = true;
        board.ESP32_RestartCmd(kRestoreTimeout);
        return {};
    }
    // A lost line's cause says so already; a stopping run's close gives it back.
    if (state.TComXDlg->LinkLost() || runStopping())
        return {};
    const QString note = QStringLiteral("I/Fボードの動作モード（0x%1）の設定を確認できませんでした。動作モードは記録してあり、"
                                        "終了時または次回の起動時に戻します。")
                             .arg(QStringLiteral("%1").arg(state.opt.OldDousaMode, 4, 16, QLatin1Char('0')).toUpper());
    shell.AddLog(note, true);
    return note;
}
}  // namespace

QString localAddressToward(uint32_t boardAddress)
{
    // Connecting a datagram socket only asks the system for its route.
    QUdpSocket probe;
    probe.connectToHost(QHostAddress(boardAddress), kOtaPort);
    const QHostAddress local = probe.localAddress();
    return local.isNull() ? QString() : local.toString();
}

uint16_t freeHostPort()
{
    QTcpServer server;
    return server.listen(QHostAddress::Any, 0) ? server.serverPort() : uint16_t(0);
}

bool UpdateTickTimeout(int mode, uint32_t limitMs)
{
    if (mode == 0) {
        g_updateStart = appClock().tickCount();
        return true;
    }
    return mode == 1 && ticksSince(g_updateStart, appClock().tickCount()) >= limitMs;
}

bool WaitApConnection(TAppState& state, TShell& shell, uint16_t& port, uint32_t& address, int timeoutMs)
{
    ProgressWindow progress(shell.Window(), shell.StatusBar(), ProgressSpec::wifiConnection());
    TBoardCommands board(state, shell);
    const uint32_t start = appClock().tickCount();
    const auto showWaited = [&] {
        progress.showWaited(Millis(ticksSince(start, appClock().tickCount())), Millis(timeoutMs));
    };
    UpdateTickTimeout(0, uint32_t(timeoutMs));
    showWaited();
    while (!board.GetOtaStatus(port, address)) {
        // A pulled cable cannot bring the board's answer any more.
        if (UpdateTickTimeout(1, uint32_t(timeoutMs)) || state.TComXDlg->LinkLost() || runStopping())
            return false;
        showWaited();
        appClock().pumpEvents(Millis(0));
        appClock().sleep(kPollPause);
    }
    shell.AddLog(QStringLiteral("Connection: ") + elapsedMs(state), true);
    return true;
}

Millis wifiTurnBound(const TOptionSettings& opt)
{
    return Millis(2 * opt.CONECT_WAIT_TIME + opt.Prog_WAIT_TIME) + kTurnHoldMargin;
}

std::optional<OtaOutcome> RunOtaUpdate(TAppState& state, TShell& shell, const OtaEnvironment& env)
{
    TBoardCommands board(state, shell);
    state.FEspotaOk = true;
    state.FModeRestored = false;  // the update mode is about to change it again
    state.FCauseLine.clear();
    state.FRomVersionAfter.clear();
    state.FResultTick.reset();
    state.FImageSha256.clear();
    state.FBoardUnsupported = false;  // identified just before
    state.FWriteOfferedAgain = false;
    TTComXDlg& link = *state.TComXDlg;
    std::unique_ptr<WifiTurn> wifiTurn;  // before the join: given up after the Wi-Fi is given back
    shell.ReportPhase(QStringLiteral("access-point"));
    const bool apKnown = board.GetApInfo(true);
    // An address that names no one host (0.0.0.0, a broadcast, multicast)
    // would send the uploader's datagrams elsewhere, even back to this PC:
    // the board is not switched and no uploader starts.
    const bool addressUsable = isUnicastAddress(state.FOtaAp.IpAddr, state.FBoardParam.NetMASK);
    const bool updating = apKnown && addressUsable;
    if (updating) {
        link.FUpdateReported = 0;
        link.FUpdateOk = 0;
        if (env.wifiTurn) {
            wifiTurn = takeWifiTurn(state, shell, env);
            // Not switched: the board keeps its mode, which the close gives back.
            if (!wifiTurn)
                return std::nullopt;
        }
        shell.ReportPhase(QStringLiteral("update-mode"));
        board.StartOtaMode(2, true);
        shell.ReportPhase(QStringLiteral("join"));
    }
    std::unique_ptr<WifiJoin> joinedWifi;
    const ApJoin join = updating ? joinAccessPoint(state, shell, env, joinedWifi) : ApJoin::Declined;
    if (join == ApJoin::Declined && !(apKnown && !addressUsable)) {
        if (apKnown)  // the technician declined: say so, or the log shows no trace of it
            shell.AddLog(QStringLiteral("ファームウェアの書き込みをキャンセルしました。"), true);
        board.ESP32_RestartCmd(kRestoreTimeout);
        appClock().sleep(kAfterRestartPause);
        return std::nullopt;
    }

    state.FUpdateWatch = appClock().tickCount();
    OtaOutcome outcome = OtaOutcome::Aborted;
    QString folder = imageFolder(state.opt.binPath_Mode, state.opt.IniPath);
    if (!state.FImageSubfolder.isEmpty()) {
        folder = QDir(folder).filePath(state.FImageSubfolder);
        QDir().mkpath(folder);
    }
    const QString image = QDir(folder).filePath(kImageFileName);
    // A failed extraction (no permission, disk full) counts as no image, so
    // the board's mode is still restored and the result still shown; the log
    // names the file and the reason, which "Not Connection" alone does not.
    const auto extracted = [&] {
        QString why;
        if (ExtractImage(state.FFirmVersion, image, &why) && QFile::exists(image)) {
            state.FImageSha256 = fileSha256(image);
            return true;
        }
        shell.AddLog(QStringLiteral("ファームウェアファイルを作成できません: ") + (why.isEmpty() ? image : why), true);
        return false;
    };
    // Without the access point no upload can reach the board.
    if (join == ApJoin::Joined)
        shell.ReportPhase(QStringLiteral("connection"));
    const bool joined = join == ApJoin::Joined && WaitApConnection(state, shell, state.FBoardParam.TCPPort,
                                                                   state.FBoardParam.TCPAddr, state.opt.CONECT_WAIT_TIME);
    if (joined && extracted()) {
        shell.SetWriteCommandAvailable(false);
        UpdateTickTimeout(0, uint32_t(state.opt.Prog_WAIT_TIME));
        state.opt.ProgMode = 1;
        shell.ReportPhase(QStringLiteral("upload"));
        // Another port's board may have the adapter as soon as this upload is over.
        outcome = uploadAndAwaitReport(state, shell, env, image, [&] {
            if (wifiTurn) {
                giveWifiBack(state, shell, joinedWifi);
                wifiTurn.reset();
            }
        });
    } else {
        shell.AddLog(QStringLiteral("Not Connection"), true);
        CauseFacts facts{state.FOtaAp.Ssid, {}, 0, state.opt.App_ESPOta, image};
        facts.port = boardPort(state);
        facts.boardAddress = dottedAddress(state.FOtaAp.IpAddr);
        logCause(state, shell,
                 state.TComXDlg->LinkLost() ? UploadFailure::PortLost
                 : !addressUsable           ? UploadFailure::BoardAddressUnusable
                 : joined                   ? UploadFailure::ImageNotWritten
                                            : UploadFailure::NotOnAccessPoint,
                 facts);
    }

    shell.ReportPhase(QStringLiteral("restore"));
    const QString modeNote = restoreBoardMode(state, shell);
    giveWifiBack(state, shell, joinedWifi);
    QFile::remove(image);
    if (!state.FImageSubfolder.isEmpty())
        QDir().rmdir(folder);
    // The run's time ends with its result, not with the window that shows it.
    state.FResultTick = appClock().tickCount();
    state.FWriteOfferedAgain = outcome != OtaOutcome::Written && !state.FBoardUnsupported && shell.OffersWriteAgain();
    const QString nextStep =
        outcome == OtaOutcome::Written ? QString() : nextStepAfterNg(state, state.FWriteOfferedAgain, !joined);
    ShowResult(shell, outcome, state.FCauseLine, uploaderFileName(state.opt.App_ESPOta), modeNote, nextStep);
    shell.AddLog(QStringLiteral("実行時間: ") + elapsedMs(state), false);
    logFinalLines(shell, outcome, nextStep);
    if (outcome == OtaOutcome::TimedOut)
        shell.SetWriteCommandAvailable(true);
    return outcome;
}

}  // namespace kf
