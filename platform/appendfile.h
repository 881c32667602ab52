#pragma once

#include "clock.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace kf {

// How long an append waits for a lock another program holds on the file
// (another station's append takes milliseconds; a program that keeps it
// locked longer is not waited for).
inline constexpr Millis kAppendLockWait{3000};

// Appends to a file that several programs may share, in one write under a
// lock: `bytes` is asked with whether the file is still empty (a header goes
// first then). A file whose last line has no line end gets one first, so the
// new line starts on a line of its own. A write that gets in only in part is
// taken out again, so a cut line never runs into the next one. A lock held by
// another program is waited for in the event loop up to `lockWait` (a stop
// signal ends the wait). Never blocks on a named pipe nobody reads, never
// writes through a link, never into anything but a regular file. nullopt on
// success, else why not (in the system's words).
std::optional<QString> appendWhole(const QString& path, const std::function<QByteArray(bool empty)>& bytes,
                                   Millis lockWait = kAppendLockWait);

}  // namespace kf
