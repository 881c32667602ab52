#pragma once

#include "portevent.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace kf {

// What a tile's port is doing, as the window shows it.
enum class TileActivity {
    Idle,          // no process yet: waits for the start
    Starting,      // the process runs, nothing said yet
    Running,       // a board's run, in `phase`
    Asking,        // a question waits for the person at the window
    WaitingScan,   // a serial number is to be scanned for the next board
    WaitingBoard,  // the board is done: the next one is to be put on the port
    Stopping,      // asked to end; the board gets its mode back
    Ended,         // the process has ended
};

enum class Verdict { None, Ok, Ng };

// The last board's result, for the station's tally.
struct BoardResult {
    bool ok = false;
    QString serial;
};

// One port's tile: fed by its process's events and its end, read by the
// tile's widget. No widget and no process here, so every event's effect is
// tested on its own.
struct TileState {
    QString port;
    QString adapter;
    TileActivity activity = TileActivity::Idle;
    QString phase;  // the run's phase as the event names it
    QString model, romBefore, romAfter, serial;
    int percent = -1;  // the upload's; -1 before it
    std::optional<int> secondsLeft;
    Verdict verdict = Verdict::None;
    QString outcome;  // the result's words
    QString cause;
    std::optional<double> cycleSeconds;
    std::optional<int> unsent;  // the record's rows not yet sent, when the child tells
    QString askKind, askText;   // the question that waits ("confirm", "text")
    QString lastLog;

    // Applies one event at `nowTick` (ms); a board's result is returned for the tally.
    std::optional<BoardResult> apply(const PortEvent& e, uint32_t nowTick);
    // The process has started (again): the previous board's figures stay until the next one begins.
    void started();
    // The process has ended: by its code, or by a crash (`signal`), asked or
    // not. True when that end is the board's NG (its run ended without its result).
    bool ended(int exitCode, std::optional<int> signal, bool asked);
    // The question was answered from the window.
    void answered();

    // In Japanese: what the tile is doing now.
    QString activityText() const;

private:
    void beginBoard();
    std::optional<uint32_t> uploadStartTick_;
    int uploadStartPercent_ = 0;
};

// The Japanese name of a run's phase ("upload" -> "書き込み中").
QString phaseText(const QString& phase);

}  // namespace kf
