#pragma once

#include "appstate.h"

namespace kf {

// At close: returns the board to the operation mode it had at start-up, or,
// after a USB-mode rescue of a board whose mode was never read, restarts it
// and tells the user it stays in USB mode. Nothing is sent without a link or with fNoVerCheck set, and no mode
// is written that was not read from the board first, and none that the write
// already gave back.
void RestoreBoardAtClose(TAppState& state, TShell& shell);

}  // namespace kf
