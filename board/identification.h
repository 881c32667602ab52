#pragma once

#include "appstate.h"
#include "enumcom.h"

namespace kf {

// How the start-up identification ended; every value but Identified closes
// the program.
enum class IdentifyResult {
    Identified,
    PathNotPlain,        // the program's own path has characters the board tools cannot take
    BoardNotFound,
    RomVersionUnread,
    WrongFirmwareFamily,
    ModelNameUnread,
    WrongModel,
    NoTargetId,
    NoUploader,
    // The board's mode was read but could be recorded nowhere: it was not
    // changed (no write) and the start ends.
    ModeUnrecorded,
};

// True when the path, in the system's code page, holds no byte above 0x80.
bool IsPlainAsciiPath(const QString& path);

// Whether a board's ROM version belongs to the family of the carried
// firmware: characters 5 to 9 of both texts.
bool sameFirmwareFamily(const QString& firmVersion, const QString& romVersion);

// Whether the model name is one that the SelectModel setting accepts.
bool modelAccepted(int selectModel, const QString& modelName);

// The first-showing sequence of the main window: path check, discovery,
// ROM version family, model name, target ID, uploader located. Each failure
// shows its message; the caller closes the program on any result but
// Identified. On success `espotaCaption` and `firmCaption` are what the
// window shows.
IdentifyResult IdentifyBoard(TAppState& state, TShell& shell, const ComEnumerator& enumerator);

// Before a write that follows a failed one: the board on the port that is
// still open is probed and identified again (ROM version family, model name,
// target ID), without the port window. Each failure shows its message, as at
// start-up; the program stays open.
IdentifyResult IdentifyBoardAgain(TAppState& state, TShell& shell);

}  // namespace kf
