#pragma once

#include "clock.h"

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
};

// What the runner touches outside itself while a tool runs.
struct ToolRunHooks {
    LogPane* logMemo = nullptr;                        // output shown here; error words checked only then
    bool* espotaOk = nullptr;                          // cleared when the output shows an error word
    std::function<bool()> checkWiFiAddress;            // asked on "ERROR"
    std::function<void(const QString&)> addForcedLog;  // the adapter-failure lines
    std::function<void(const QString&)> showDot;      // the progress window's dot label
    std::function<void(const QString&)> onOutput;     // each chunk of output, as it is taken
    // A tool still running this long after `deadlineStart` is ended.
    std::optional<uint32_t> deadlineStart;
    Millis deadline{0};
};

// Dot pattern for pass `step` (0..9) of the read loop.
QString dotPattern(int step);

// Runs the command through the system's command interpreter with standard
// output and standard error captured together. Output is taken in passes at
// least 40 ms apart (at once while whole chunks wait); each chunk (at most
// 2049 bytes, a chunk of one byte is dropped) is appended to outputList and
// shown in the log memo as a terminal would show it: a line the tool redraws
// in place (a progress bar) stays one line there. Returns true when the tool
// ran and its output was drained (whatever the tool's own result), false when
// it could not be started or when it printed "ERROR" and the PC holds no
// address in the board's network.
bool RunToolCommand(const ToolCommand& command, QStringList& outputList, const ToolRunHooks& hooks);

// The program and arguments actually started for a command.
ToolCommand interpreterCommand(const ToolCommand& command);

}  // namespace kf
