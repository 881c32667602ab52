#include "clock.h"
#include "signalbridge.h"

#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

using namespace kf;
using namespace std::chrono_literals;

TEST(VirtualClock, TickCountWrapsAndElapsedSurvivesTheWrap)
{
    VirtualClock clock(0xFFFFFF00u);
    const uint32_t start = clock.tickCount();
    clock.advance(0x200ms);
    EXPECT_EQ(clock.tickCount(), 0x100u);
    EXPECT_EQ(ticksSince(start, clock.tickCount()), 0x200u);
}

TEST(VirtualClock, PeriodicTimerFiresOncePerIntervalAndStops)
{
    VirtualClock clock;
    int fired = 0;
    auto timer = clock.createTimer([&] { ++fired; });
    timer->start(50ms);
    clock.advance(1000ms);
    EXPECT_EQ(fired, 20);
    timer->stop();
    clock.advance(1000ms);
    EXPECT_EQ(fired, 20);
    EXPECT_FALSE(timer->isActive());
}

TEST(VirtualClock, PumpStopsAtTheNextDueTimerSoWaitsCanRetest)
{
    VirtualClock clock;
    int fired = 0;
    auto timer = clock.createTimer([&] { ++fired; });
    timer->start(50ms);
    clock.pumpEvents(2000ms);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(clock.elapsed(), 50u);
}

TEST(VirtualClock, WaitUntilSeesAConditionSetByATimer)
{
    VirtualClock clock;
    bool done = false;
    int ticks = 0;
    auto timer = clock.createTimer([&] { done = (++ticks == 3); });
    timer->start(50ms);
    EXPECT_TRUE(clock.waitUntil([&] { return done; }, 2000ms));
    EXPECT_EQ(clock.elapsed(), 150u);
}

TEST(VirtualClock, WaitUntilTimesOutAfterExactlyItsLimit)
{
    VirtualClock clock(0xFFFFFFF0u);
    EXPECT_FALSE(clock.waitUntil([] { return false; }, 60000ms));
    EXPECT_EQ(clock.elapsed(), 60000u);
}

TEST(VirtualClock, TimerDestroyedInsideItsOwnCallbackIsSafe)
{
    VirtualClock clock;
    std::unique_ptr<ClockTimer> timer;
    int fired = 0;
    timer = clock.createTimer([&] {
        ++fired;
        timer.reset();
    });
    timer->start(10ms);
    clock.advance(100ms);
    EXPECT_EQ(fired, 1);
}

TEST(RealClock, PumpWakesOnAnEventBeforeItsLimit)
{
    RealClock clock;
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    EXPECT_TRUE(clock.waitUntil([&] { return fired; }, 5000ms));
    EXPECT_LT(ticksSince(0, clock.tickCount()), 5000u);
}

TEST(RealClock, SleepLastsAtLeastItsTime)
{
    RealClock clock;
    const uint32_t start = clock.tickCount();
    clock.sleep(30ms);
    EXPECT_GE(ticksSince(start, clock.tickCount()), 30u);
}

TEST(Clock, OverrideInstallsAndRestores)
{
    Clock* before = &appClock();
    {
        VirtualClock v;
        ClockOverride use(v);
        EXPECT_EQ(&appClock(), &v);
    }
    EXPECT_EQ(&appClock(), before);
}

// A real event (a socket, a child process) that needs 300 ms of real time:
// a virtual wait of 2 s is over before it unless the clock is paced. (The
// unpaced wait's forty steps take real time too: some 50 ms under Wine.)
TEST(VirtualClock, PacedWaitsGiveRealEventsTheirRealTime)
{
    for (const bool paced : {false, true}) {
        VirtualClock clock;
        clock.setRealTimePacing(paced);
        auto tick = clock.createTimer([] {});
        tick->start(50ms);
        bool realEvent = false;
        QObject context;  // ends the real timer with the iteration
        QTimer::singleShot(300, &context, [&realEvent] { realEvent = true; });
        EXPECT_EQ(clock.waitUntil([&realEvent] { return realEvent; }, 2000ms), paced) << paced;
        if (paced) {
            EXPECT_LT(clock.elapsed(), 2000u);
        }
    }
}

// A deadline already passed (a negative time left) is no wait at all, not a
// wait of 2^32 ms.
TEST(Clock, OverdueWaitsReturnAtOnce)
{
    VirtualClock clock;
    EXPECT_FALSE(clock.waitUntil([] { return false; }, Millis(-5)));
    EXPECT_FALSE(clock.waitExternalUntil([] { return false; }, Millis(-5)));
    EXPECT_EQ(clock.elapsed(), 0u);
    EXPECT_TRUE(clock.waitExternalUntil([] { return true; }, 1000ms));
}

// A stop ends every wait of the running sequence at once, without waiting
// for its deadline; inside the close the waits keep their bounds again.
TEST(RunStop, WaitsEndAtOnceUntilTheCloseRuns)
{
    VirtualClock clock;
    ClockOverride use(clock);
    requestRunStop(SIGTERM);
    const uint64_t before = clock.elapsed();
    EXPECT_FALSE(clock.waitUntil([] { return false; }, 10s));
    EXPECT_EQ(clock.elapsed(), before);
    EXPECT_TRUE(runStopping());
    {
        ClosingWaits closing;
        EXPECT_FALSE(runStopping());
        EXPECT_FALSE(clock.waitUntil([] { return false; }, 2s));
        EXPECT_EQ(clock.elapsed(), before + 2000);
    }
    EXPECT_EQ(runStopSignal(), SIGTERM);
    clearRunStop();
    EXPECT_FALSE(runStopping());
}
