/*
 * Drives a whole simulated board from the far end of an in-memory line and checks what depends on
 * time: restart, delayed answers, the PC joining, a broken-off frame and a pulled cable. The
 * fixture replaces the application clock with a virtual one, so waits of minutes cost no such real
 * time. start has to come first, as it builds the board and the line; exchange then writes a
 * request, lets time pass and returns the bytes the signal handler collected.
 */
#include "boardsimulator.h"
#include "simboard.h"

#include <QByteArray>
#include <clock.h>
#include <gtest/gtest.h>
#include <memorytransport.h>

namespace sim {
namespace {

using namespace std::chrono_literals;

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

const QByteArray kRomQuery = hex("02 00 45 01 90 03 DB 0D");
const QByteArray kRomAnswer = hex("02 00 30 0A 90 31 30 34 30 44 4C 4B 30 30 03 CF 0D");
const QByteArray kRestart = hex("02 00 45 01 0A 03 55 0D");
const QByteArray kRestartAck = hex("02 00 30 01 0A 03 40 0D");
const QByteArray kOtaStart = hex("02 00 45 03 0B 02 01 03 5B 0D");
const QByteArray kGetMode = hex("02 00 45 01 00 03 4B 0D");

// The program's end of an in-memory line to a simulated board, on virtual time.
class SimulatorOnVirtualTime : public ::testing::Test {
protected:
    void start(std::initializer_list<const char*> options = {})
    {
        board = kf::test::makeBoardOnItsOwnPort(options);
        auto [programEnd, boardEnd] = kf::MemoryPort::createPair();
        program = std::move(programEnd);
        boardSide = std::move(boardEnd);
        // The handlers are connected before the port opens, so nothing sent at start-up is missed.
        // The board gets a plain pointer to its end of the line; the fixture keeps owning both
        // ends.
        QObject::connect(program.get(), &kf::Transport::received, [this](const QByteArray& b) { received += b; });
        QObject::connect(program.get(), &kf::Transport::disconnected, [this] { lineGone = true; });
        board->attach(boardSide.get());
        program->open();
        pass(0ms);
    }

    // Lets d of virtual time pass, delivering the line's bytes on the way.
    void pass(kf::Millis d)
    {
        const uint64_t end = clock.elapsed() + static_cast<uint64_t>(d.count());
        // One pump may end before the requested time is up, so the loop asks again for the
        // remainder. As a do-while it pumps at least once, even for pass(0ms).
        do
            clock.pumpEvents(kf::Millis(end - clock.elapsed()));
        while (clock.elapsed() < end);
        clock.pumpEvents(0ms);  // what the last step sent
    }

    // Sends and lets `wait` of virtual time pass; returns what came back.
    QByteArray exchange(const QByteArray& request, kf::Millis wait = 10ms)
    {
        received.clear();
        program->write(request);
        pass(wait);
        return received;
    }

    uint8_t joinedFlag()
    {
        const QByteArray answer = exchange(kGetMode);
        // 0xFF marks an answer too short to hold the flag, as from a deaf board, so it matches
        // neither 0 nor 1.
        return answer.size() > 7 ? static_cast<uint8_t>(answer[7]) : 0xFF;
    }

    // Members are destroyed in reverse order: the override outlives the board and the ports, and
    // the clock outlives the override that refers to it.
    kf::VirtualClock clock;
    kf::ClockOverride useClock{clock};
    std::unique_ptr<BoardSimulator> board;
    std::unique_ptr<kf::MemoryPort> program;
    std::unique_ptr<kf::MemoryPort> boardSide;
    QByteArray received;
    bool lineGone = false;
};

TEST_F(SimulatorOnVirtualTime, AnswersOverTheLine)
{
    start();
    EXPECT_EQ(exchange(kRomQuery), kRomAnswer);
}

TEST_F(SimulatorOnVirtualTime, IsDeafWhileItRestartsAndAppliesTheNewMode)
{
    start({"restart-delay=3000"});
    exchange(hex("02 00 45 03 01 00 00 03 4E 0D"));  // USB mode
    EXPECT_EQ(exchange(kRestart), kRestartAck);
    EXPECT_TRUE(board->restarting());
    // This wait ends 2910 ms after the restart was sent, inside the 3000 ms; the next 200 ms carry
    // the time past the end.
    EXPECT_EQ(exchange(kRomQuery, 2900ms), QByteArray());
    pass(200ms);
    EXPECT_EQ(board->state().activeMode, 0);
    EXPECT_EQ(exchange(kRomQuery), kRomAnswer);
}

TEST_F(SimulatorOnVirtualTime, SlowBoardAnswersLateAndInOrder)
{
    start({"slow=800"});
    program->write(kRomQuery);
    program->write(kRestart);
    pass(700ms);
    EXPECT_EQ(received, QByteArray());
    pass(200ms);
    // Both answers are in by 900 ms, so the 800 ms delays of the two requests run side by side and
    // do not add up to 1600 ms.
    EXPECT_EQ(received, kRomAnswer + kRestartAck);
}

TEST_F(SimulatorOnVirtualTime, PcJoinsTheAccessPointAfterTheDelay)
{
    start({"join-delay=5000", "ip=127.0.61.1"});
    exchange(kOtaStart);
    EXPECT_EQ(joinedFlag(), 0);
    pass(5000ms);
    EXPECT_EQ(joinedFlag(), 1);
    EXPECT_TRUE(board->otaListening());
    exchange(kRestart, 2000ms);  // the restart ends the update mode
    // A 0 rather than 0xFF also shows that the board answers again, so its default restart time
    // fits into the 2000 ms.
    EXPECT_EQ(joinedFlag(), 0);
    EXPECT_FALSE(board->otaListening());
}

TEST_F(SimulatorOnVirtualTime, PcThatNeverJoinsStaysAway)
{
    start({"never-join", "ip=127.0.61.2"});
    exchange(kOtaStart);
    pass(120s);
    EXPECT_EQ(joinedFlag(), 0);
}

TEST_F(SimulatorOnVirtualTime, HalfAFrameIsForgottenAfterASilence)
{
    start();
    // If the three bytes were kept, the next query's leading 02 would be read as a data count and
    // the rest would be out of step.
    EXPECT_EQ(exchange(hex("02 00 45"), 1500ms), QByteArray());
    EXPECT_EQ(exchange(kRomQuery), kRomAnswer);
}

TEST_F(SimulatorOnVirtualTime, PulledCableClosesTheLineAndSilencesTheBoard)
{
    start({"unplug=0x0B", "ip=127.0.61.3"});
    // 0B is the sub-command of the update start, so the cable goes when the board receives it,
    // before an acknowledgement.
    EXPECT_EQ(exchange(kOtaStart), QByteArray());
    EXPECT_TRUE(lineGone);
    EXPECT_TRUE(board->unplugged());
    EXPECT_FALSE(board->otaListening());
    program->write(kRomQuery);
    pass(10ms);
    EXPECT_EQ(received, QByteArray());
}

TEST_F(SimulatorOnVirtualTime, UnsolicitedReportsGoOutAsFrames)
{
    start();
    board->sendReport(kTextReport, textReportData("boot"));
    pass(0ms);
    EXPECT_EQ(received, hex("02 00 45 05 4D 62 6F 6F 74 03 50 0D"));
}

TEST_F(SimulatorOnVirtualTime, BootReportsFollowARestart)
{
    start({"boot-reports", "restart-delay=500"});
    exchange(kRestart, 600ms);
    const QByteArray reports = received;
    ASSERT_GE(reports.size(), 4 * 7);
    QList<char> codes;
    // Steps from frame to frame by the data count plus the seven fixed bytes and collects the
    // command byte at offset 2. The bound keeps the count at offset 3 inside the data.
    for (qsizetype at = 0; at + 3 < reports.size(); at += static_cast<uint8_t>(reports[at + 3]) + 7)
        codes << reports[at + 2];
    EXPECT_EQ(codes, (QList<char>{'0', 'E', 'b', 'I', 'l'}));  // the restart's ACK first
}

}  // namespace
}  // namespace sim
