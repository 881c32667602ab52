#pragma once

#include <QByteArray>
#include <cstdio>
#include <functional>
#include <memory>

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
// whole line is waiting, so the read never holds the loop; a pipe, which
// Windows cannot look into without reading it (Wine cannot peek into one
// from the Unix side), is read by a thread of its own that only collects bytes.
InputWait waitForInput(FILE* in, QByteArray& pending, const std::function<bool()>& stop);

// Watches `in` while no question is open (between two boards): whatever
// comes answers nothing and is dropped, and `ended` is called once, when the
// input ends. Linux: the descriptor wakes the loop. Windows: the input is
// looked at every few tens of milliseconds, as waitForInput does.
class IdleInputWatch {
public:
    virtual ~IdleInputWatch() = default;
    // nullptr when there is no input to watch (none given, or closed).
    static std::unique_ptr<IdleInputWatch> start(FILE* in, std::function<void()> ended);
};

}  // namespace kf
