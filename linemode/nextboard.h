#pragma once

#include "jsonevents.h"
#include "linemode.h"

#include <QString>
#include <map>
#include <optional>

namespace kf {

class TQS7DLKProgAppForm;

// What a --loop looks at between two boards: each port by its COM number,
// with the plugging of the device behind it (deviceInstance).
using PortSnapshot = std::map<int, QString>;

// The ports a loop watches: every present one, or, given a port (--port),
// only that one, found anew from what was given each time (the COM number,
// the by-id link), never from the device name it stood for once.
PortSnapshot lookAtPorts(const ComEnumerator& enumerator, const QString& givenPort);

// Sleeps in the event loop until the next board's port is there: one that
// was not in `last` (taken at the last board's start), or is there with
// another plugging, so a board swapped while the tool did not look (during
// the close, or faster than a notice) is not missed, nor one that another
// device stood in for meanwhile. Nothing when a signal or the input's end
// came first.
// With --json the wait is told as a `waiting` event ("board").
std::optional<int> waitForNextBoard(TQS7DLKProgAppForm& form, const QString& givenPort, PortSnapshot last,
                                    LinePrompter& answers, JsonEvents* events);

}  // namespace kf
