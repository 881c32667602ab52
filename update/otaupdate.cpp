#include "otaupdate.h"

#include "boardcommands.h"
#include "firmwareimage.h"
#include "guage1.h"
#include "msgdlg1.h"
#include "progresswindow.h"
#include "prompter.h"
#include "toolrunner.h"
#include "uploadercommand.h"
#include "wifiaddress.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>

namespace kf {

namespace {
constexpr int kRestoreTimeout = 2000;
constexpr Millis kPollPause{500};
constexpr Millis kAfterRestartPause{2000};

uint32_t g_updateStart = 0;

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
    dlg.Memo1->appendPlainText(QStringLiteral("SSID      : ") + state.FOtaAp.Ssid);
    dlg.Memo1->appendPlainText(QStringLiteral("Password  : ") + state.FOtaAp.Password);
    return prompter().exec(dlg) == QDialog::Accepted;
}

void logFinalLines(TShell& shell, OtaOutcome outcome)
{
    const auto log = [&shell](const char* text) { shell.AddLog(QString::fromUtf8(text), true); };
    switch (outcome) {
    case OtaOutcome::Written: log("OK:ファームウェア書き込みが正常に完了しました。"); break;
    case OtaOutcome::TimedOut:
        log("NG:タイムアウトしました。");
        log("接続を確認し、もう一度書き込みを行ってください。");
        break;
    case OtaOutcome::UploaderFailed: log("NG:ファームウェアの書き込みを中止しました。"); break;
    case OtaOutcome::Aborted:
        log("NG:ファームウェアの書き込みを中止しました。");
        log("ソフトを再起動し、もう一度書き込みを行ってください。");
        break;
    }
}

// After the board reported a good write: restart it and read its version back.
OtaOutcome verifyWrittenVersion(TAppState& state, TShell& shell)
{
    TBoardCommands board(state, shell);
    shell.AddLog(QStringLiteral("OK: Program Update"), false);
    board.ESP32_RestartCmd(state.opt.CHK_DLK_TIME);
    board.GetModelName();
    if (board.GetRomVersion() && state.FEspotaOk) {
        shell.AddLog(QStringLiteral("DLK-ROMVer : ") + state.FRomVersion, true);
        if (state.FRomVersion == state.FFirmVersion)
            return OtaOutcome::Written;
    }
    shell.AddLog(QStringLiteral("NG: Program Update"), false);
    return OtaOutcome::Aborted;
}

// Runs the uploader, then waits for the board's report within the upload window.
OtaOutcome uploadAndAwaitReport(TAppState& state, TShell& shell, const OtaEnvironment& env, const QString& image)
{
    ProgressWindow progress(shell.Window(), shell.StatusBar(), ProgressSpec::otaUpload());
    const uint32_t limit = uint32_t(state.opt.Prog_WAIT_TIME);

    state.FOtaAp.Port = kOtaPort;
    const UploadTarget target{state.opt.App_ESPOta, state.FOtaAp.IpAddr, state.FOtaAp.Port, state.FOtaPassword, image};
    if (state.FVerbose)
        shell.AddLog(uploaderCommandLine(target), true);

    ToolRunHooks hooks;
    hooks.logMemo = shell.LogMemo();
    hooks.espotaOk = &state.FEspotaOk;
    hooks.checkWiFiAddress = [&shell, &env] {
        QStringList linkLocal;
        const bool ok = CheckWiFiAddress(env.adapters(), linkLocal);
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
    hooks.deadline = Millis(limit);
    QStringList output;
    if (!RunToolCommand(uploaderCommand(target), output, hooks)) {
        shell.AddLog(QStringLiteral("NG: ERROR espota.exe"), false);
        return OtaOutcome::UploaderFailed;
    }

    const TTComXDlg& link = *state.TComXDlg;
    for (;;) {
        if (link.FUpdateReported == 1 && link.FUpdateOk != 0)
            return verifyWrittenVersion(state, shell);
        if (link.FUpdateReported == 1) {
            shell.AddLog(QStringLiteral("NG: Program Update"), false);
            return OtaOutcome::Aborted;
        }
        if (UpdateTickTimeout(1, limit)) {
            shell.AddLog(QStringLiteral("NG: Time Over"), false);
            return OtaOutcome::TimedOut;
        }
        // Sleeps until the next event (the receive timer's tick at the latest).
        appClock().pumpEvents(Millis(limit - ticksSince(g_updateStart, appClock().tickCount())));
    }
}

void restoreBoardMode(TAppState& state, TShell& shell)
{
    TBoardCommands board(state, shell);
    if (board.SetDLKMode(state.opt.OldDousaMode, kRestoreTimeout))
        board.ESP32_RestartCmd(kRestoreTimeout);
}
}  // namespace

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
        if (UpdateTickTimeout(1, uint32_t(timeoutMs)))
            return false;
        showWaited();
        appClock().pumpEvents(Millis(0));
        appClock().sleep(kPollPause);
    }
    shell.AddLog(QStringLiteral("Connection: ") + elapsedMs(state), true);
    return true;
}

std::optional<OtaOutcome> RunOtaUpdate(TAppState& state, TShell& shell, const OtaEnvironment& env)
{
    TBoardCommands board(state, shell);
    state.FEspotaOk = true;
    TTComXDlg& link = *state.TComXDlg;
    const bool apKnown = board.GetApInfo(true);
    if (apKnown) {
        link.FUpdateReported = 0;
        link.FUpdateOk = 0;
        board.StartOtaMode(2, true);
    }
    if (!apKnown || !askToJoinAccessPoint(state, shell)) {
        if (apKnown)  // the technician declined: say so, or the log shows no trace of it
            shell.AddLog(QStringLiteral("ファームウェアの書き込みをキャンセルしました。"), true);
        board.ESP32_RestartCmd(kRestoreTimeout);
        appClock().sleep(kAfterRestartPause);
        return std::nullopt;
    }

    state.FUpdateWatch = appClock().tickCount();
    OtaOutcome outcome = OtaOutcome::Aborted;
    const QString image = QDir(imageFolder(state.opt.binPath_Mode, state.opt.IniPath)).filePath(kImageFileName);
    // A failed extraction (no permission, disk full) counts as no image, so
    // the board's mode is still restored and the result still shown.
    if (WaitApConnection(state, shell, state.FBoardParam.TCPPort, state.FBoardParam.TCPAddr,
                         state.opt.CONECT_WAIT_TIME) &&
        ExtractImage(state.FFirmVersion, image) && QFile::exists(image)) {
        shell.SetWriteCommandAvailable(false);
        UpdateTickTimeout(0, uint32_t(state.opt.Prog_WAIT_TIME));
        state.opt.ProgMode = 1;
        outcome = uploadAndAwaitReport(state, shell, env, image);
    } else {
        shell.AddLog(QStringLiteral("Not Connection"), true);
    }

    restoreBoardMode(state, shell);
    QFile::remove(image);
    ShowResult(shell, outcome);
    shell.AddLog(QStringLiteral("実行時間: ") + elapsedMs(state), false);
    logFinalLines(shell, outcome);
    if (outcome == OtaOutcome::TimedOut)
        shell.SetWriteCommandAvailable(true);
    return outcome;
}

}  // namespace kf
