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

// The uploader a run takes, decided once, before any board is touched.
struct UploaderChoice {
    QString path;     // the uploader to run; empty when there is none
    QString problem;  // why the set one cannot be used (naming it), or that none is set
    bool bundled = false;  // the one beside the executable, taken because none was set
};

// A set uploader (given with --uploader, or kept in the settings) is the
// one, or an error that names it: never silently replaced. With none set,
// the one that comes with the tool beside the executable is taken.
UploaderChoice ChooseUploader(const QString& setPath, const QString& executablePath);

// Applies ChooseUploader to the settings' uploader and logs what it took.
// Where the set one cannot be used, its problem is logged and, when
// `mayAsk`, the path window asks (naming the problem, offering the bundled
// one when it is there) until a usable one is given; false when none is.
bool TakeUploader(TAppState& state, TShell& shell, bool mayAsk);

// What a refusal of the board found, and on which port: the other firmware
// family (the version read and the one carried), the other model, the
// missing target ID. One text, shown after the refusal's message and kept
// as the run's cause (the log, the record); empty for other results.
QString identificationCause(IdentifyResult result, const TAppState& state);

// The first-showing sequence of the main window: path check, uploader
// located, discovery, ROM version family, model name, target ID. Each failure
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
