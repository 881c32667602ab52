/*
 * Checks how RxRing stores and returns bytes when its indexes reach the end of the buffer. store()
 * moves FRxHead, take() moves FRxTail, and pending() is their distance around the ring. The tests
 * set both indexes near kSize by hand to reach the wrap quickly.
 */
#include "rxring.h"

#include <gtest/gtest.h>
#include <vector>

namespace kf {
namespace {

std::vector<uint8_t> bytes(int count, uint8_t first = 0)
{
    // Values wrap after 255, so long runs repeat.
    std::vector<uint8_t> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        v[static_cast<size_t>(i)] = static_cast<uint8_t>(first + i);
    return v;
}

TEST(RxRing, DeliveryEndingAtTheEndResetsTheHead)
{
    RxRing r;
    r.FRxHead = r.FRxTail = RxRing::kSize - 4;
    const auto d = bytes(4, 0x10);
    r.store(d.data(), 4);
    // The head never rests at kSize. With the tail at kSize - 4, pending() must still count 4
    // across the wrap.
    EXPECT_EQ(r.FRxHead, 0);
    EXPECT_EQ(r.pending(), 4);
}

TEST(RxRing, DeliveryCrossingTheEndIsSplit)
{
    RxRing r;
    r.FRxHead = r.FRxTail = RxRing::kSize - 3;
    const auto d = bytes(5, 0x20);
    r.store(d.data(), 5);
    // Three bytes fill the last slots and two go to the front, leaving the head at 2.
    EXPECT_EQ(r.FRxHead, 2);
    EXPECT_EQ(r.FRxRing[RxRing::kSize - 1], 0x22);
    EXPECT_EQ(r.FRxRing[0], 0x23);
    EXPECT_EQ(r.FRxRing[1], 0x24);
    ASSERT_EQ(r.pending(), 5);
    for (uint8_t expected = 0x20; expected < 0x25; ++expected)
        EXPECT_EQ(r.take(), expected);
    EXPECT_EQ(r.FRxTail, 2);
    EXPECT_EQ(r.pending(), 0);
}

TEST(RxRing, EmptyDeliveryChangesNothing)
{
    RxRing r;
    r.store(nullptr, 0);
    EXPECT_EQ(r.FRxHead, 0);
    EXPECT_EQ(r.pending(), 0);
}

TEST(RxRing, WriterOvertakingTheReaderLosesUnreadBytes)
{
    RxRing r;
    const auto d = bytes(RxRing::kSize - 1);
    r.store(d.data(), RxRing::kSize - 1);
    EXPECT_EQ(r.pending(), RxRing::kSize - 1);
    // One byte lands in the last slot and one overwrites slot 0, so the head is 1 and the tail
    // still 0.
    r.store(d.data(), 2);  // head passes the tail: the ring now looks nearly empty
    EXPECT_EQ(r.FRxHead, 1);
    EXPECT_EQ(r.pending(), 1);
}

TEST(RxRing, OversizedDeliveryKeepsTheIndexesInRange)
{
    RxRing r;
    const auto d = bytes(RxRing::kSize * 2 + 5);
    r.store(d.data(), static_cast<int>(d.size()));
    EXPECT_EQ(r.FRxHead, 5);
    EXPECT_GE(r.pending(), 0);
    EXPECT_LT(r.pending(), RxRing::kSize);
}

}  // namespace
}  // namespace kf
