#pragma once

namespace kf {

// What the program's run ends with, for the line mode's scripts and for the
// record that the main window keeps of each board.
// Exit codes of the line mode: the update outcome (0..3), or one of these.
inline constexpr int kExitNotStarted = 4;        // no access-point information, prompt declined
inline constexpr int kExitIdentifyBase = 10;     // + the identification result (11..19)
inline constexpr int kExitLoopNotAllWritten = 5; // --loop: at least one board was not written
inline constexpr int kExitNoRecord = 6;          // --loop: the production record cannot be written
inline constexpr int kExitNoSerial = 7;          // --serial-prompt: no serial number came (input ended)
inline constexpr int kExitPortCrashed = 8;       // --ports: a port's process ended abnormally
inline constexpr int kExitRecordUnsent = 9;      // --record-sync: rows the server has not taken are left
inline constexpr int kExitUsage = 64;
inline constexpr int kExitSignalBase = 128;  // + the signal that stopped the run (the shell's way)

}  // namespace kf
