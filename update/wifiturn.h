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
    // Waits in the event loop until the turn is this process's; nothing
    // when the run is stopping first or the lock file cannot be made.
    static std::unique_ptr<WifiTurn> take(const QString& lockFile);

private:
    explicit WifiTurn(const QString& lockFile) : lock_(lockFile) {}
    QLockFile lock_;  // unlocked by its destructor
};

}  // namespace kf
