/*
 * Checks the in-memory transport pair that stands in for a serial line, and the override that puts
 * such a transport in place of a real port. Writes are queued and reach the other end only when
 * the virtual clock pumps events, so each test pumps before it looks at what arrived. Collector
 * gathers the signals of one end.
 */
#include "memorytransport.h"
#include "serialfactory.h"

#include "clock.h"

#include <gtest/gtest.h>

namespace kf {
namespace {

struct Collector {
    // The connections have no context object, so the collector must still exist whenever t emits.
    explicit Collector(Transport& t)
    {
        QObject::connect(&t, &Transport::received, [this](const QByteArray& b) { bytes += b; });
        QObject::connect(&t, &Transport::connected, [this] { ++connects; });
        QObject::connect(&t, &Transport::disconnected, [this] { ++disconnects; });
    }
    QByteArray bytes;
    int connects = 0;
    int disconnects = 0;
};

TEST(MemoryPort, DeliversThroughTheEventLoopOnly)
{
    VirtualClock clock;
    ClockOverride use(clock);
    auto [a, b] = MemoryPort::createPair();
    Collector atB(*b);
    ASSERT_TRUE(a->open());
    ASSERT_TRUE(b->open());
    EXPECT_EQ(a->write(QByteArray::fromHex("020045")), 3);
    EXPECT_TRUE(atB.bytes.isEmpty());  // queued, not immediate
    clock.pumpEvents(Millis(0));
    EXPECT_EQ(atB.bytes, QByteArray::fromHex("020045"));
    EXPECT_EQ(atB.connects, 1);
}

TEST(MemoryPort, ClosedEndsNeitherSendNorReceive)
{
    VirtualClock clock;
    ClockOverride use(clock);
    auto [a, b] = MemoryPort::createPair();
    Collector atB(*b);
    // A closed end refuses the write with -1, whereas an open end without a listener simply loses
    // the bytes.
    EXPECT_EQ(a->write("x"), -1);
    ASSERT_TRUE(a->open());
    a->write("y");  // b is closed: lost like on a line nobody listens to
    clock.pumpEvents(Millis(0));
    EXPECT_TRUE(atB.bytes.isEmpty());
    b->setOpenFails(true);
    EXPECT_FALSE(b->open());
    a->close();
    clock.pumpEvents(Millis(0));
    // Counted at an end that never opened.
    EXPECT_EQ(atB.disconnects, 1);
}

TEST(MemoryPort, PeerDestroyedBeforeDeliveryIsHarmless)
{
    VirtualClock clock;
    ClockOverride use(clock);
    auto [a, b] = MemoryPort::createPair();
    a->open();
    b->open();
    // Still in the queue when b is destroyed, so the pump below has to cope with a receiver that
    // is gone.
    a->write("z");
    b.reset();
    clock.pumpEvents(Millis(0));
    EXPECT_EQ(a->peer(), nullptr);
    // The full length is reported even with no peer left.
    EXPECT_EQ(a->write("again"), 5);
}

TEST(SerialFactoryOverride, SuppliesTheTransportWhileInstalled)
{
    int asked = 0;
    {
        SerialFactoryOverride use([&](int com) -> std::unique_ptr<Transport> {
            asked = com;
            return nullptr;
        });
        EXPECT_EQ(createSerialTransport(7, QString()), nullptr);
        EXPECT_EQ(asked, 7);
    }
    // Leaving the scope above removed the override.
    EXPECT_NE(createSerialTransport(7, QString()), nullptr);  // a real port again (not opened)
}

}  // namespace
}  // namespace kf
