#pragma once

#include "appstate.h"
#include "enumcom.h"

namespace kf {

// Finds the board: the user picks the COM port, the link is created on it,
// and the probe brings the board into USB mode and reads its parameters.
class TBoardDiscovery {
public:
    TBoardDiscovery(TAppState& state, TShell& shell, ComEnumerator enumerator);

    // True when the board was found. closeRequested() tells whether the
    // program should end (dialog cancelled, port not opened).
    bool SelectAndOpenPort();
    bool CheckDLK(int T);
    bool closeRequested() const { return closeRequested_; }
    // The board's mode was read, but no record of it could be written
    // anywhere: the board was left as it was (see RecordModeBeforeChange).
    bool modeUnrecorded() const { return modeUnrecorded_; }

private:
    bool probeInUsbMode(int T);
    bool probeNormally(int T);
    bool askUsbModeRetry();

    TAppState& state_;
    TShell& shell_;
    ComEnumerator enumerator_;
    bool closeRequested_ = false;
    bool modeUnrecorded_ = false;
};

// Speed codes of the settings against the speed group's items, both ways.
int speedIndexOfCode(int code);
int speedCodeOfIndex(int index);
// Parity codes against the parity group's items (the same numbers; any other is even).
int parityIndexOfCode(int code);

}  // namespace kf
