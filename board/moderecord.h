#pragma once

#include "appstate.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace kf {

// While the tool holds a board out of the operation mode it found it in (USB
// mode for the write, its update mode), a small record beside the settings
// file keeps that mode, so that a run that never reaches its close (killed,
// power lost) does not strand the board: the next start on the same board
// gives the mode back before it reads it. Each COM port has a file of its
// own, written only by the run on that port (several ports run as several
// processes); it holds one record per board: the port, what identifies the
// board once known (target ID, model name), the mode found, and the run
// that wrote it.
struct ModeRecord {
    int comPort = 0;
    std::optional<uint16_t> targetId;
    QString modelName;  // empty: not read yet
    uint16_t mode = 0;
    QString run;        // the writing run's own mark among the port's records
    bool operator==(const ModeRecord&) const = default;
};

// The port's record file beside the settings file: its name with
// "_mode_COM7.ini".
QString modeRecordPath(const QString& iniPath, int comPort);
// Where the records go while the settings folder takes none (read-only, full,
// anything but the tool's own file in the record's place): the same name in
// the folder "KestrelFlash" of the user's state folder. A start reads both.
QString fallbackModeRecordPath(const QString& iniPath, int comPort);

struct LoadedRecords {
    std::vector<ModeRecord> records;
    // Entries that are no record of this port (a mode beyond 16 bits, another
    // or no known port, no number): never given to a board, each named.
    QStringList rejected;
};
// Only a file that is the tool's own (a regular file, no link, within the
// size of a settings file) is read.
LoadedRecords loadModeRecords(const QString& path, int comPort);
// Writes the records (synced, a save that cannot lose the old file); no
// record left removes the file, when it is the tool's own. False when the
// file could not be written or removed.
bool saveModeRecords(const QString& path, const std::vector<ModeRecord>& records);

// At start, on the open link and before the probe: the board's mode is read,
// and only a board found in a mode the tool leaves boards in (USB mode; the
// update mode is entered from it) gets a record of its port given back (mode
// command, restart, a pause), when the record's target ID and model name, as
// far as it holds them, are the board's. The log says so, and the record
// goes. Every other record stays for its own board and is named once.
void RestoreRecordedMode(TAppState& state, TShell& shell);

// Right before the first command that changes the board's mode: records the
// mode just read (state.opt.OldDousaMode), beside the settings file or else
// in the user's state folder. A record of this board kept at start (its mode
// could not be given back) is older and truer: its mode then becomes the
// mode to give back. False, and a forced log line naming both places, when
// neither took the record: the board must then not be changed, for a run
// that never reaches its close would strand it.
bool RecordModeBeforeChange(TAppState& state, TShell& shell);

// The target ID and model name are known (identification): the run's record
// names them. A record of this board kept at start because its ID could not
// be read then holds the mode found before, which then becomes the mode to
// give back.
void RecordBoardIdentity(TAppState& state);

// The board has its mode back: the run's record goes.
void DropModeRecord(TAppState& state);

}  // namespace kf
