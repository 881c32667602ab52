#pragma once

#include <QString>
#include <QStringList>

namespace kf {

// Where a window can be shown at all. Linux: a display server is named (or a
// Qt platform chosen); Windows always has its desktop.
bool hasDisplay();

// The user's own folder for the program's data (the extracted image). Windows:
// the roaming application data folder; elsewhere the user's data folder.
QString userDataFolder();

// The user's own folder for state that has to outlive a run (a board's mode
// record when the settings folder takes none). Windows: %LOCALAPPDATA%, the
// local application data folder; elsewhere $XDG_STATE_HOME, or ~/.local/state.
QString userStateFolder();

// The file names the uploader is accepted under, and the extensions the file
// chooser offers. Windows runs only the executable; elsewhere the Python
// script of the same name runs as well.
QStringList uploaderFileNames();
QStringList uploaderFileExtensions();

// How a program that did not exit was ended, in words: by a signal on Unix
// ("シグナル 11"); on Windows by an exception, whose status (0xC0000005, an
// access violation) the system reports as the exit code.
QString abnormalEndText(int code);

}  // namespace kf
