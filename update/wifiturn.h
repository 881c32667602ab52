#pragma once

#include "clock.h"

#include <QLockFile>
#include <QString>
#include <memory>

namespace kf {

// The PC's one Wi-Fi adapter, shared by the boards written on several ports
// at once (each by a process of its own): one board at a time has it, from
// the switch into its update mode until its upload has ended, since the
// adapter can be on one board's access point only. A lock file the processes
// share; one left by a process that died is taken over.
class WifiTurn {
public:
    struct Wait;
    // Waits in the event loop until the turn is this process's. Gives up,
    // with the cause, when one holder has kept the turn longer than
    // `holdBound` (longer than one board's Wi-Fi steps take), when the lock
    // file holds what no process of this tool writes, or when it cannot be
    // made; without a cause when the run is stopping first.
    static Wait take(const QString& lockFile, Millis holdBound);

private:
    explicit WifiTurn(const QString& lockFile) : lock_(lockFile) {}
    QLockFile lock_;  // unlocked by its destructor
};

// The turn, or why this board gets none.
struct WifiTurn::Wait {
    std::unique_ptr<WifiTurn> turn;
    QString causeLine;  // "原因: ..."; empty when the run is stopping
};

}  // namespace kf
