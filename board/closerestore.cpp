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
    // A rescued board whose mode was read before the rescue gets that mode
    // back below, like any other; only one whose mode is unknown stays in
    // USB mode.
    if (state.fUseUsbOta && !state.FOldModeRead) {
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
    bool restarted = restored && board.ESP32_RestartCmd(kCloseTimeout);
    // A run stopped by a signal may have just restarted the board: its restart
    // silence swallows commands, and the late answer to that restart can pass
    // for the mode command's. Once more, once, when either went unanswered.
    if (!restarted && runStopSignal() != 0) {
        restored = board.SetDLKMode(state.opt.OldDousaMode, kCloseTimeout);
        restarted = restored && board.ESP32_RestartCmd(kCloseTimeout);
    }
    if (restored)
        DropModeRecord(state);
}

}  // namespace kf
