#include "clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace kf {

void Clock::sleep(Millis d)
{
    waitUntil([] { return false; }, d);
}

bool Clock::waitUntil(const std::function<bool()>& done, Millis timeout)
{
    return waitWith(&Clock::pumpEvents, done, timeout);
}

bool Clock::waitExternalUntil(const std::function<bool()>& done, Millis timeout)
{
    return waitWith(&Clock::pumpExternal, done, timeout);
}

bool Clock::waitWith(void (Clock::*pump)(Millis), const std::function<bool()>& done, Millis timeout)
{
    const uint32_t start = tickCount();
    const auto limit = static_cast<uint32_t>(std::max<int64_t>(0, timeout.count()));  // overdue: no wait
    for (;;) {
        if (done())
            return true;
        if (runStopping())
            return false;
        const uint32_t elapsed = ticksSince(start, tickCount());
        if (elapsed >= limit)
            return false;
        (this->*pump)(Millis(limit - elapsed));
    }
}

namespace {
int g_stopSignal = 0;
int g_closing = 0;
}  // namespace

void requestRunStop(int signalNumber)
{
    if (g_stopSignal == 0)
        g_stopSignal = signalNumber;
}

int runStopSignal()
{
    return g_stopSignal;
}

bool runStopping()
{
    return g_stopSignal != 0 && g_closing == 0;
}

void clearRunStop()
{
    g_stopSignal = 0;
}

ClosingWaits::ClosingWaits()
{
    ++g_closing;
}

ClosingWaits::~ClosingWaits()
{
    --g_closing;
}

namespace {
RealClock& realClock()
{
    static RealClock clock;
    return clock;
}
Clock* g_clock = nullptr;
}  // namespace

Clock& appClock()
{
    return g_clock ? *g_clock : realClock();
}

ClockOverride::ClockOverride(Clock& clock) : previous_(g_clock)
{
    g_clock = &clock;
}

ClockOverride::~ClockOverride()
{
    g_clock = previous_;
}

// ---- real time ----

namespace {
int64_t monotonicMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

class RealTimer final : public ClockTimer {
public:
    explicit RealTimer(std::function<void()> onTimeout)
    {
        // Qt's default lets a timer fire 5 % off its interval: 75 ms on a
        // board's 1.5 s, more than the steps of the waits it is part of.
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(onTimeout));
    }
    void start(Millis interval) override { timer_.start(interval); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};
}  // namespace

RealClock::RealClock() : origin_(monotonicMs()) {}

uint32_t RealClock::tickCount() const
{
    return static_cast<uint32_t>(monotonicMs() - origin_);
}

void RealClock::pumpEvents(Millis maxWait)
{
    if (maxWait.count() <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // The guard timer bounds the sleep; any other event ends it earlier.
    QTimer guard;
    guard.setSingleShot(true);
    guard.setTimerType(Qt::PreciseTimer);
    guard.start(maxWait);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Windows' dispatcher ends the wait on the message that announces posted
    // events (a precise timer, a queued signal) but leaves the events queued,
    // and the next wait would deliver them only to sleep on at once: the
    // caller's condition would be seen at the guard, not at the event. One
    // pass without waiting delivers them now.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::unique_ptr<ClockTimer> RealClock::createTimer(std::function<void()> onTimeout)
{
    return std::make_unique<RealTimer>(std::move(onTimeout));
}

// ---- virtual time ----

struct VirtualClock::Entry {
    std::function<void()> onTimeout;
    uint64_t interval = 0;
    uint64_t due = 0;
    bool active = false;
};

class VirtualClock::Timer final : public ClockTimer {
public:
    Timer(VirtualClock& clock, Entry* entry) : clock_(clock), entry_(entry) {}
    ~Timer() override
    {
        auto& v = clock_.timers_;
        v.erase(std::remove(v.begin(), v.end(), entry_), v.end());
        delete entry_;
    }
    void start(Millis interval) override
    {
        entry_->interval = static_cast<uint64_t>(std::max<int64_t>(1, interval.count()));
        entry_->due = clock_.now_ + entry_->interval;
        entry_->active = true;
    }
    void stop() override { entry_->active = false; }
    bool isActive() const override { return entry_->active; }

private:
    VirtualClock& clock_;
    Entry* entry_;
};

VirtualClock::VirtualClock(uint32_t startTick) : start_(startTick) {}

VirtualClock::~VirtualClock() = default;

uint32_t VirtualClock::tickCount() const
{
    return static_cast<uint32_t>(start_ + now_);
}

std::unique_ptr<ClockTimer> VirtualClock::createTimer(std::function<void()> onTimeout)
{
    auto* entry = new Entry{std::move(onTimeout)};
    timers_.push_back(entry);
    return std::make_unique<Timer>(*this, entry);
}

VirtualClock::Entry* VirtualClock::nextDue(uint64_t until)
{
    Entry* next = nullptr;
    for (Entry* e : timers_)
        if (e->active && e->due <= until && (!next || e->due < next->due))
            next = e;
    return next;
}

void VirtualClock::fireDue(uint64_t until)
{
    while (Entry* e = nextDue(until)) {
        now_ = e->due;
        e->due += e->interval;
        e->onTimeout();  // may destroy or restart timers
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    now_ = std::max(now_, until);
}

// Events posted while events are handled (a peer's answer to bytes it was
// just given, the receive pass queued for that answer) come in the following
// rounds; time stands still until a chain of them has run out, as it would in
// real time, where the program only sleeps with nothing pending. Returns
// whether a queued call ran, so a wait can look at its condition before time
// moves on.
bool VirtualClock::drainPostedEvents()
{
    if (!QCoreApplication::instance())
        return false;
    struct QueuedCalls : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            count += e->type() == QEvent::MetaCall ? 1 : 0;
            return false;
        }
    } calls;
    QCoreApplication::instance()->installEventFilter(&calls);
    for (int round = 0; round < kDrainRounds; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::instance()->removeEventFilter(&calls);
    return calls.count > 0;
}

void VirtualClock::pumpEvents(Millis maxWait)
{
    const uint64_t until = now_ + static_cast<uint64_t>(std::max<int64_t>(0, maxWait.count()));
    if (paced_) {
        const Entry* e = nextDue(until);
        pumpExternal(Millis(static_cast<int64_t>((e ? e->due : until) - now_)));
        return;
    }
    if (drainPostedEvents())
        return;
    if (Entry* e = nextDue(until)) {
        // One step: up to the next due timer, so waits re-test their condition after it.
        now_ = e->due;
        e->due += e->interval;
        e->onTimeout();
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    } else {
        now_ = until;
    }
}

void VirtualClock::pumpExternal(Millis maxWait)
{
    QElapsedTimer real;
    real.start();
    RealClock().pumpEvents(maxWait);
    advance(Millis(real.elapsed()));
}

void VirtualClock::advance(Millis d)
{
    fireDue(now_ + static_cast<uint64_t>(std::max<int64_t>(0, d.count())));
}

}  // namespace kf
