#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kf {

using Millis = std::chrono::milliseconds;

// A timer that follows the clock that made it: real time for the program,
// virtual time in tests.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
    virtual void start(Millis interval) = 0;  // periodic until stop()
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Time source and event pump of the user-interface thread. Every wait of the
// program goes through it, so the event loop keeps running while it waits and
// tests can replace real time with virtual time.
class Clock {
public:
    virtual ~Clock() = default;

    // Millisecond tick counter; wraps at 2^32 like the system's.
    virtual uint32_t tickCount() const = 0;

    // Handles the pending events; when none is pending, sleeps until the next
    // event or until maxWait has passed. Never spins.
    virtual void pumpEvents(Millis maxWait) = 0;

    // Waits in real time, at most maxWait, for an outside event (a child
    // process, a socket) while the clock's own time runs along with it.
    virtual void pumpExternal(Millis maxWait) = 0;

    virtual std::unique_ptr<ClockTimer> createTimer(std::function<void()> onTimeout) = 0;

    // Keeps the event loop running for d.
    void sleep(Millis d);

    // Pumps until done() holds or the timeout has passed; returns done().
    bool waitUntil(const std::function<bool()>& done, Millis timeout);
    // The same, waiting as pumpExternal does: for work outside the program.
    bool waitExternalUntil(const std::function<bool()>& done, Millis timeout);

private:
    bool waitWith(void (Clock::*pump)(Millis), const std::function<bool()>& done, Millis timeout);
};

// Ending a run early: a signal (Ctrl+C, SIGTERM, the terminal closed) asks
// for the close. From then on every wait of the running sequence ends at once
// as a failure and no question is put to anyone, so the sequence unwinds to
// the close; the close's own waits (mode restore, restart) run to their usual
// bounds inside a ClosingWaits scope.
void requestRunStop(int signalNumber);
int runStopSignal();  // the signal that asked for the stop; 0 while none did
bool runStopping();   // a stop was asked and no close is running
void clearRunStop();  // tests

class ClosingWaits {
public:
    ClosingWaits();
    ~ClosingWaits();
    ClosingWaits(const ClosingWaits&) = delete;
    ClosingWaits& operator=(const ClosingWaits&) = delete;
};

// Milliseconds elapsed from start to now on a wrapping 32-bit tick counter.
constexpr uint32_t ticksSince(uint32_t start, uint32_t now) { return now - start; }

// The process's clock: real time unless a test has installed another one.
Clock& appClock();

// Installs a clock for the lifetime of this object (tests).
class ClockOverride {
public:
    explicit ClockOverride(Clock& clock);
    ~ClockOverride();
    ClockOverride(const ClockOverride&) = delete;
    ClockOverride& operator=(const ClockOverride&) = delete;

private:
    Clock* previous_;
};

// Real time: a monotonic millisecond counter and the Qt event loop.
class RealClock final : public Clock {
public:
    RealClock();
    uint32_t tickCount() const override;
    void pumpEvents(Millis maxWait) override;
    void pumpExternal(Millis maxWait) override { pumpEvents(maxWait); }
    std::unique_ptr<ClockTimer> createTimer(std::function<void()> onTimeout) override;

private:
    int64_t origin_;
};

// Virtual time for tests: time stands still until the pump moves it, and the
// pump moves it straight to the next timer that is due (or by maxWait), so a
// sixty-second wait costs no real minute. Pending Qt events (queued signals,
// in-process peers) are delivered on every pump.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(uint32_t startTick = 0);
    ~VirtualClock() override;

    uint32_t tickCount() const override;
    void pumpEvents(Millis maxWait) override;
    // Real waiting, for tests that run a real child process: virtual time
    // moves on by the real time that passed.
    void pumpExternal(Millis maxWait) override;
    std::unique_ptr<ClockTimer> createTimer(std::function<void()> onTimeout) override;

    // Moves time forward by d, firing every timer that falls due on the way.
    void advance(Millis d);
    // While on, every wait also waits in real time, as pumpExternal does: for
    // the stretch in which real sockets or processes do the work (an upload),
    // so virtual time cannot race past a time-out before they are done.
    void setRealTimePacing(bool on) { paced_ = on; }
    uint64_t elapsed() const { return now_; }

private:
    struct Entry;
    class Timer;
    static constexpr int kDrainRounds = 8;
    bool drainPostedEvents();
    void fireDue(uint64_t until);
    Entry* nextDue(uint64_t until);

    uint32_t start_;
    uint64_t now_ = 0;
    bool paced_ = false;
    std::vector<Entry*> timers_;
};

}  // namespace kf
