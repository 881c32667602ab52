#include "clock.h"
#include "signalbridge.h"

#include <csignal>
#include <gtest/gtest.h>
#include <vector>
#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

using namespace kf;
using namespace std::chrono_literals;

namespace {
// A stop as the system delivers it, and the number the bridge gives it.
// Windows: Ctrl+C pressed in the program's console (one of its own, as Wine
// gives a test program none that events reach).
struct Stop {
    int expected;
    bool (*send)();
};

#ifdef Q_OS_WIN
bool pressCtrlC()
{
    if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
        return true;
    FreeConsole();
    return AllocConsole() && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
}
const Stop kStop{SIGINT, pressCtrlC};
#else
const Stop kStop{SIGHUP, [] { return std::raise(SIGHUP) == 0; }};
#endif
}  // namespace

// The handler only hands the stop on; the call comes from the event loop.
TEST(SignalBridge, SignalArrivesAsAnEventLoopCall)
{
    std::vector<int> received;
    {
        SignalBridge bridge([&received](int signalNumber) { received.push_back(signalNumber); });
        ASSERT_TRUE(bridge.isActive());
        ASSERT_TRUE(kStop.send());
        EXPECT_TRUE(received.empty());  // nothing ran inside the handler
        RealClock().waitUntil([&received] { return !received.empty(); }, 5s);
    }
    EXPECT_EQ(received, std::vector<int>{kStop.expected});
}
