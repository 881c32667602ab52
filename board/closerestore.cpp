#include "closerestore.h"

#include "boardcommands.h"
#include "moderecord.h"
#include "prompter.h"

namespace kf {

namespace {
constexpr int kCloseTimeout = 2000;
}

void RestoreBoardAtClose(TAppState& state, TShell& shell)
{
    if (!state.TComXDlg || state.opt.fNoVerCheck != 0)
        return;
    TBoardCommands board(state, shell);
    if (state.fUseUsbOta) {
        if (board.ESP32_RestartCmd(kCloseTimeout))
            showMessage(shell.Window(),
                        QStringLiteral("動作モードが「USBモード」に切り替わっています。\n\n設定ツールで任意のモードに切り替えてください。"),
                        QStringLiteral("動作モードの再設定"), MsgIcon::Information);
        return;
    }
    // A board whose mode could not be read at start-up keeps the mode it has:
    // writing the unread default would switch it to USB mode.
    if (!state.FOldModeKnown)
        return;
    // The write already gave the mode back and restarted the board, which is
    // still silent from that restart: a second restore would only time out.
    if (state.FModeRestored)
        return;
    bool restored = board.SetDLKMode(state.opt.OldDousaMode, kCloseTimeout);
    // A run stopped by a signal may have just restarted the board, whose
    // restart silence then swallowed the command: once more, once.
    if (!restored && runStopSignal() != 0)
        restored = board.SetDLKMode(state.opt.OldDousaMode, kCloseTimeout);
    if (restored) {
        DropModeRecord(state);
        board.ESP32_RestartCmd(kCloseTimeout);
    }
}

}  // namespace kf
