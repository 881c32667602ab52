#pragma once

#include "optionsettings.h"

#include <QString>

namespace kf {

// The folder "KestrelFlash" beside the executable (created if missing; a
// failure is ignored) and in it the executable's name with ".ini". When
// neither that folder nor the executable's own can be written (an installed
// program), the folder "KestrelFlash" in the user's configuration folder.
QString BuildIniPath(const QString& executablePath);

// The longest waits the settings may ask for; a larger value is taken as
// this (README, settings section). A value of days would hold a board in its
// update mode, and the technician at it, for as long.
inline constexpr int kMaxConnectWaitMs = 10 * 60 * 1000;  // CONECT_WAIT_TIME
inline constexpr int kMaxProgWaitMs = 10 * 60 * 1000;    // Prog_WAIT_TIME
inline constexpr int kMaxCheckWaitMs = 60 * 1000;        // CHK_DLK_TIME

// Reads [Option] from s.IniPath; a missing or unreadable file, an absent key
// or a value that is no integer (or a negative wait time) gives the key's
// default, and a wait above its maximum is cut to it. A file that is no
// regular file or larger than 1 MB is not read (the defaults hold) and the
// returned line says so; otherwise the result is empty. Writes nothing.
QString LoadSettings(TOptionSettings& s);

// Writes the saved keys of [Option] into s.IniPath, keeping every other line
// of the file. A read-only file (or one that cannot be created), a file that
// was not read (no regular file, too large) and a write that fails (disk
// full) get the "例外エラー" message box, and the file stays byte for byte as
// it was. True when the file was written.
bool SaveSettings(const TOptionSettings& s, int FFullConfig);

}  // namespace kf
