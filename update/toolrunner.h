#pragma once

#include "clock.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kf {

class LogPane;

// An outside program and its arguments. Each argument reaches the program
// exactly as given: nothing is pasted into a command text, so a path or a
// password can never change what runs.
struct ToolCommand {
    QString program;
    QStringList arguments;
    // Given to the tool on its standard input, which is then closed at once:
    // a tool that reads it sees these bytes and the end, and never blocks.
    QByteArray standardInput = {};
};

// How a tool's run ended.
struct ToolExit {
    enum class Kind {
        NotStarted,
        Exited,     // by itself, with exit code `code`
        Signalled,  // by itself, through signal `code` (a crash)
        EndedByRun, // the run ended it: the deadline, a stop, the adapter check
    };
    Kind kind = Kind::NotStarted;
    int code = 0;
    // Ended by itself without its success: a non-zero code or a signal.
    bool failed() const { return kind == Kind::Signalled || (kind == Kind::Exited && code != 0); }
};

// What the runner touches outside itself while a tool runs.
struct ToolRunHooks {
    LogPane* logMemo = nullptr;                        // output shown here; error words checked only then
    bool* espotaOk = nullptr;                          // cleared when the output shows an error word
    bool* errorReported = nullptr;                     // set when the output shows "ERROR"
    // Asked on the first "ERROR" of a run: whether the PC holds an address in
    // the board's network; nothing where that cannot be told.
    std::function<std::optional<bool>()> checkWiFiAddress;
    std::function<void(const QString&)> addForcedLog;  // the adapter-failure lines
    std::function<void(const QString&)> showDot;      // the progress window's dot label
    std::function<void(const QString&)> onOutput;     // each chunk of output, as it is taken
    // Texts the output must never carry further (the passwords an uploader
    // knows): masked before the output reaches the log, the hook or the list.
    QStringList secrets;
    // A tool still running this long after `deadlineStart` is ended.
    std::optional<uint32_t> deadlineStart;
    Millis deadline{0};
    ToolExit* exit = nullptr;  // how the tool ended, set when the runner returns
};

// Dot pattern for pass `step` (0..9) of the read loop.
QString dotPattern(int step);

// How much of a tool's output is kept. A tool that prints without end costs
// neither memory nor time beyond these: the error words are still looked for
// in everything it printed.
inline constexpr qsizetype kToolOutputTail = 64 * 1024;  // outputList keeps this many last characters
// Bytes taken per pass; older bytes still waiting are skipped.
inline constexpr qint64 kToolOutputPerPass = 64 * 1024;
inline constexpr qsizetype kToolOutputShown = 1024 * 1024;  // characters shown in the log per run

// Runs the program directly with its argument list (no command interpreter
// reads any of it), with standard output and standard error captured
// together and standard input closed after `standardInput`. The program and
// everything it starts form one process tree that is ended together (at the
// deadline, on an early return, and whatever is left when the program ends).
// Output is taken in passes at least 40 ms apart (at once while whole chunks
// wait); each chunk (at most 2049 bytes; a pass that took one byte only is
// dropped) is appended to outputList (a bounded tail) and shown in the log
// memo as a terminal would show it: a line the tool redraws in place (a
// progress bar) stays one line there. On the first "ERROR" the PC's address
// is checked, and where the PC holds none in the board's network the log
// says so; the tool still runs to its own end. Returns true when the tool ran
// and ended (whatever its own result), false when it could not be started.
bool RunToolCommand(const ToolCommand& command, QStringList& outputList, const ToolRunHooks& hooks);

}  // namespace kf
