#pragma once

#include <QByteArray>
#include <cstdio>
#include <functional>

namespace kf {

enum class InputWait {
    Bytes,    // bytes were appended
    Ended,    // the input has ended (or cannot be read)
    Stopped,  // `stop` said so
};

// Waits in the event loop until `in` has bytes and appends what one read
// gives to `pending`. A person may take their time: only bytes, the input's
// end or `stop` (asked after every wake) end the wait. Linux: the descriptor
// wakes the loop. Windows, where a pipe or a console cannot: the input is
// looked at every few tens of milliseconds, and a console is read only once a
// whole line is waiting, so the read never holds the loop.
InputWait waitForInput(FILE* in, QByteArray& pending, const std::function<bool()>& stop);

// For waits that watch the input beside other events: the descriptor that
// wakes the event loop when `in` has bytes, or -1 where there is none (no
// input, or Windows, where neither a pipe nor a console can).
int wakingInputDescriptor(FILE* in);

// Reads what one read of `fd` gives and drops it; false once the input has ended.
bool dropWaitingInput(int fd);

}  // namespace kf
