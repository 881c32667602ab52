#pragma once

#include "appstate.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace kf {

// While the tool holds a board out of the operation mode it found it in (USB
// mode for the write, its update mode), a small record beside the settings
// file keeps that mode, so that a run that never reaches its close (killed,
// power lost) does not strand the board: the next start on the same board
// gives the mode back before it reads it. One record per board: its COM
// port, its target ID once known, and the mode found.
struct ModeRecord {
    int comPort = 0;
    std::optional<uint16_t> targetId;
    uint16_t mode = 0;
    bool operator==(const ModeRecord&) const = default;
};

// The record file beside the settings file: its name with "_mode.ini".
QString modeRecordPath(const QString& iniPath);
// Where the records go while the settings folder takes none (read-only, full,
// a folder in the record's place): the same name in the folder "KestrelFlash"
// of the user's state folder. A start reads both.
QString fallbackModeRecordPath(const QString& iniPath);
std::vector<ModeRecord> loadModeRecords(const QString& path);
// Writes the records (synced, a save that cannot lose the old file); no
// record left removes the file. False when the file could not be written or
// removed.
bool saveModeRecords(const QString& path, const std::vector<ModeRecord>& records);

// At start, on the open link and before the probe: a record for the board on
// this port (the same target ID, or none recorded) has its mode given back
// (mode command, restart, a pause), the log says so, and the record goes.
// Records of other boards stay and are named in the log.
void RestoreRecordedMode(TAppState& state, TShell& shell);

// Right before the first command that changes the board's mode: records the
// mode just read (state.opt.OldDousaMode), beside the settings file or else
// in the user's state folder. A record already kept for this board (its mode
// could not be given back at start) is older and truer: its mode then
// becomes the mode to give back. False, and a forced log line naming both
// places, when neither took the record: the board must then not be changed,
// for a run that never reaches its close would strand it.
bool RecordModeBeforeChange(TAppState& state, TShell& shell);

// The target ID is known (state.FTargetId): the run's record names it. A
// record of this board kept at start (its ID could not be read then) holds
// the mode found before, which then becomes the mode to give back.
void RecordTargetId(TAppState& state);

// The board has its mode back: the run's record goes.
void DropModeRecord(TAppState& state);

}  // namespace kf
