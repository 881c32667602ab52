#include "clock.h"
#include "signalbridge.h"

#include <csignal>
#include <gtest/gtest.h>
#include <vector>

using namespace kf;
using namespace std::chrono_literals;

// The handler only writes to a pipe; the call comes from the event loop.
TEST(SignalBridge, SignalArrivesAsAnEventLoopCall)
{
    std::vector<int> received;
    {
        SignalBridge bridge([&received](int signalNumber) { received.push_back(signalNumber); });
        ASSERT_TRUE(bridge.isActive());
        std::raise(SIGHUP);
        EXPECT_TRUE(received.empty());  // nothing ran inside the handler
        RealClock().waitUntil([&received] { return !received.empty(); }, 5s);
    }
    EXPECT_EQ(received, std::vector<int>{SIGHUP});
}
