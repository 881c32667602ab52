#include "discovery.h"

#include "boardcommands.h"
#include "moderecord.h"
#include "opencom1.h"
#include "progresswindow.h"
#include "prompter.h"
#include "radiogroup.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>

namespace kf {

namespace {
constexpr Millis kPause{1000};
constexpr int kLateAckTimeout = 45000;
constexpr int kParamTimeout = 2000;
// A board that is still starting loses what it is sent; its mode is asked
// again once the line has been this quiet, so a boot costs its own time.
constexpr Millis kBootSilence{1000};

const QString kFound = QStringLiteral("Find QS7 DLK");

QString usbModeQuestion(int usbWaitMode)
{
    const QString head = QStringLiteral("I/Fボードに接続できませんでした。\n\n動作モードをUSBモードに変更して再接続しますか。\n");
    if (usbWaitMode == 0)
        return head + QStringLiteral("(ソフト終了時に手動で動作モードを再選択する必要があります。)");
    return head + QStringLiteral("※ ソフト終了時に手動で動作モードを再選択する必要があります。\n※ 接続検証に最長2分程かかる場合があります。");
}

void prepareDialog(TOpenCom1Dlg& dlg, const TOptionSettings& opt, const ComEnumerator& enumerator)
{
    dlg.setWindowTitle(QStringLiteral("シリアルポートのオープン"));
    dlg.CB_FESP32->setChecked(true);
    dlg.CB_FESP32->hide();
    dlg.SelModel->setItemIndex(opt.SelectModel == 0 ? 0 : 1);
    dlg.SelModel->setEnabled(false);
    dlg.SelModel->hide();
    dlg.CBNoVerCheck->setChecked(false);
    dlg.CBNoVerCheck->setEnabled(false);
    dlg.RGParity->setEnabled(false);
    dlg.LBComPort->setSelectionMode(QAbstractItemView::SingleSelection);
    dlg.LBComPort->clear();

    TEnumCom ports;
    ports.Enumerate(enumerator);
    const QString wanted = QStringLiteral("COM") + QString::number(opt.ComPort);
    dlg.PreferredPort = wanted;
    for (const auto& port : ports.Items()) {
        dlg.LBComPort->addItem(portListLine(*port));
        if (port->PortName == wanted)
            dlg.LBComPort->setCurrentRow(dlg.LBComPort->count() - 1);
    }
    if (dlg.LBComPort->currentRow() < 0 && dlg.LBComPort->count() > 0)
        dlg.LBComPort->setCurrentRow(0);
    if (QListWidgetItem* item = dlg.LBComPort->currentItem())
        dlg.STComPort->setText(item->text());
    dlg.RGComSpeed->setItemIndex(speedIndexOfCode(opt.ComSpeed));
    dlg.RGParity->setItemIndex(parityIndexOfCode(opt.Parity));
}
}  // namespace

int speedIndexOfCode(int code)
{
    switch (code) {
    case 1: return 0;
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    default: return 1;
    }
}

int speedCodeOfIndex(int index)
{
    switch (index) {
    case 0: return 1;
    case 1: return 0;
    case 3: return 3;
    case 4: return 4;
    default: return 2;
    }
}

int parityIndexOfCode(int code)
{
    return code == 0 || code == 1 ? code : 2;
}

TBoardDiscovery::TBoardDiscovery(TAppState& state, TShell& shell, ComEnumerator enumerator)
    : state_(state), shell_(shell), enumerator_(std::move(enumerator))
{
}

bool TBoardDiscovery::SelectAndOpenPort()
{
    TOptionSettings& opt = state_.opt;
    const TPortChoice before{opt.ComPort, opt.ComSpeed, opt.Parity};
    TOpenCom1Dlg dlg(shell_.Window(), portWindowLines(enumerator_));
    prepareDialog(dlg, opt, enumerator_);

    bool found = false;
    QString resultText;
    if (prompter().exec(dlg) != QDialog::Accepted) {
        closeRequested_ = true;
    } else {
        if (dlg.LBComPort->currentRow() < 0 && dlg.LBComPort->count() > 0)
            dlg.LBComPort->setCurrentRow(0);
        const QListWidgetItem* item = dlg.LBComPort->currentItem();
        // No port listed, or a line without a number: nothing can be opened.
        const std::optional<int> com = item ? ComNumberOf(portNameOfLine(item->text())) : std::nullopt;
        if (!com) {
            closeRequested_ = true;
        } else {
            opt.ComPort = *com;
            opt.ComSpeed = speedCodeOfIndex(dlg.RGComSpeed->itemIndex());
            opt.Parity = parityIndexOfCode(dlg.RGParity->itemIndex());
            state_.TComXDlg = std::make_unique<TTComXDlg>(
                shell_.Window(), opt.TCPPort, opt.fTCPServer, opt.TCPServPort, opt.TCPServAddr, opt.UseUSB,
                opt.ComPort, opt.ComSpeed, opt.Parity, shell_.LogMemo(), opt.IniPath);

            shell_.SetWindowEnabled(false);
            // Diagnostics asked for before the link existed hold from its first frame.
            if (state_.FVerbose) {
                state_.TComXDlg->FLogEnabled = 1;
                state_.TComXDlg->FRxDump = 1;
            }
            shell_.SetReceiveTimer(true);
            if (!state_.TComXDlg->IsLinkOpen()) {
                resultText = QStringLiteral("NG: Port Open");
                closeRequested_ = true;
            } else {
                opt.fNoVerCheck = dlg.CBNoVerCheck->isChecked() ? 1 : 0;
                state_.fUseUsbOta = dlg.USE_USBOTA->isChecked() ? 1 : 0;
                // A run that ended without its close may have left this board
                // out of its mode: that mode is given back before it is read.
                RestoreRecordedMode(state_, shell_);
                found = CheckDLK(opt.CHK_DLK_TIME);
                if (found) {
                    resultText = kFound;
                } else if (state_.TComXDlg->LinkLost() || modeUnrecorded_) {
                    // No rescue to offer for a port that is gone, nor for a
                    // board whose mode could not be recorded.
                    resultText = QStringLiteral("Not Find QS7 DLK");
                } else if (state_.FUnattended && !state_.FOldModeRead) {
                    // The rescue switches a board whose mode nobody knows
                    // to USB mode for good: for a person who sees the board
                    // and can set its mode again, never for a rule's Yes.
                    state_.FCauseLine = QStringLiteral("原因: I/Fボード（") + state_.TComXDlg->portName() +
                                        QStringLiteral("）から動作モードの応答がありません。--yes の実行では、動作モードを読めない"
                                                       "I/FボードをUSBモードに切り替えません。接続と通信速度を確認してください。");
                    shell_.AddLog(state_.FCauseLine, true);
                    resultText = QStringLiteral("Not Find QS7 DLK");
                } else if (askUsbModeRetry()) {
                    dlg.USE_USBOTA->setChecked(true);
                    state_.fUseUsbOta = 1;
                    appClock().sleep(kPause);
                    found = CheckDLK(opt.CHK_DLK_TIME);
                    if (!found && !state_.TComXDlg->LinkLost()) {
                        appClock().sleep(kPause);
                        found = CheckDLK(opt.CHK_DLK_TIME);
                    }
                    resultText = found ? kFound : QStringLiteral("Not Find QS7 DLK");
                    if (!found) {
                        dlg.USE_USBOTA->setChecked(false);
                        state_.fUseUsbOta = 0;
                    }
                }
            }
        }
    }
    // A port on which no board answered is not the one to offer next time.
    if (found)
        state_.FPortChoiceKept.reset();
    else if (!state_.FPortChoiceKept)
        state_.FPortChoiceKept = before;
    shell_.SetWindowEnabled(true);
    shell_.AddLog(resultText, false);
    return found;
}

bool TBoardDiscovery::askUsbModeRetry()
{
    return showMessage(shell_.Window(), usbModeQuestion(state_.opt.USBWait_Mode), QStringLiteral("USBモードでの実行"),
                       MsgIcon::Warning, MsgButtons::YesNo) == MsgAnswer::Yes;
}

bool TBoardDiscovery::CheckDLK(int T)
{
    ProgressWindow progress(shell_.Window(), shell_.StatusBar(), ProgressSpec::checkDlk());
    shell_.SetWindowEnabled(false);
    bool found = state_.fUseUsbOta ? probeInUsbMode(T) : probeNormally(T);
    TBoardCommands board(state_, shell_);
    if (found) {
        appClock().sleep(kPause);
        found = board.ReadBoardParam(kParamTimeout);
    } else if (state_.opt.USBWait_Mode == 0 && !modeUnrecorded_) {
        board.ESP32_RestartCmd(T);
    }
    return found;
}

bool TBoardDiscovery::probeInUsbMode(int T)
{
    TBoardCommands board(state_, shell_);
    bool ok = board.SetDLKMode(OP_MODE_USB, T);
    // A mode the first probe read (and recorded) is the board's own and stays
    // the one to give back; only a board whose mode was never read gets USB
    // mode as its mode to keep.
    if (!state_.FOldModeRead) {
        state_.opt.OldDousaMode = OP_MODE_USB;
        state_.FOldModeKnown = true;
    }
    if (ok || state_.opt.USBWait_Mode != 1)
        return ok;
    // A board that is restarting into USB mode may acknowledge late.
    appClock().sleep(kPause);
    if (state_.TComXDlg->WaitAnswerCode(2, kLateAckTimeout)) {
        uint16_t mode = 0;
        return board.GetDLKMode(mode, T) && (mode & kModeBits) == OP_MODE_USB;
    }
    return board.SetDLKMode(OP_MODE_USB, T);
}

bool TBoardDiscovery::probeNormally(int T)
{
    TBoardCommands board(state_, shell_);
    uint16_t& old = state_.opt.OldDousaMode;
    if (!board.GetDLKModeOfStartingBoard(old, T, kBootSilence) && !board.GetDLKModeOfStartingBoard(old, T, kBootSilence))
        return false;
    shell_.AddLog(QStringLiteral("OK: GetDLKMode"), false);
    // Record first, or touch nothing: a run killed after the switch would
    // otherwise strand the board in USB mode with nobody knowing its mode.
    if (!RecordModeBeforeChange(state_, shell_)) {
        modeUnrecorded_ = true;
        return false;
    }
    state_.FOldModeKnown = true;
    state_.FOldModeRead = true;
    const bool switched = state_.opt.USBchange == 1 ? board.SetDLKMode(OP_MODE_USB, T) : board.ESP32_RestartCmd(T);
    if (switched) {
        board.ESP32_RestartCmd(T);
        shell_.AddLog(QStringLiteral("OK: ESP32_RestartCmd"), false);
        appClock().sleep(kPause);
        return true;
    }
    board.ESP32_RestartCmd(T);
    appClock().sleep(kPause);
    board.SetDLKMode(OP_MODE_USB, T);
    return false;
}

}  // namespace kf
