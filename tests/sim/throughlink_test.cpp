// The simulated board driven by the program's own link object, as the
// program drives the real board: commands built by the link, answers
// assembled, checked and dispatched by it.
#include "boardsimulator.h"
#include "simboard.h"
#include "tcpport.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <clock.h>
#include <comxdlg.h>
#include <gtest/gtest.h>
#include <logpane.h>
#include <memorytransport.h>
#include <serialfactory.h>
#include <scriptedprompter.h>

namespace sim {
namespace {

using namespace std::chrono_literals;

// Joins a simulated board and the program's link by a pair of memory ports on a virtual clock. A
// test calls start() first, then command() or a query of the link, and reads the answer from
// FAnswer through the small accessors, which see only the latest one.
class SimulatorThroughLink : public ::testing::Test {
protected:
    void start(std::initializer_list<const char*> options = {})
    {
        board = kf::test::makeBoardOnItsOwnPort(options);
        auto [programEnd, boardEnd] = kf::MemoryPort::createPair();
        boardSide = std::move(boardEnd);
        board->attach(boardSide.get());
        // A lambda holding the unique_ptr itself could not be copied. Through the shared pointer
        // it can be, and the port can still be moved out, once: a second call would return null.
        auto handOver = std::make_shared<std::unique_ptr<kf::MemoryPort>>(std::move(programEnd));
        kf::SerialFactoryOverride factory([handOver](int) -> std::unique_ptr<kf::Transport> {
            return std::move(*handOver);
        });
        // Built while the factory override is in force, which ends with start(), so that the link
        // opens the memory port.
        link = std::make_unique<kf::TTComXDlg>(nullptr, 0, 0, 0, QString(), kf::TTComXDlg::kTransportSerial, 3, 4, 0,
                                               &log, dir.filePath("tool.ini"));
        ASSERT_TRUE(link->IsLinkOpen());
        // Runs on the virtual clock: received bytes reach the link only as that clock moves on,
        // every 50 ms of its time.
        receiveTimer = clock.createTimer([this] { link->ProcessReceived(); });
        receiveTimer->start(50ms);
    }

    // Sends data, whose first byte is the command. With waitForAckOnly it waits for answer code 2,
    // up to 2000 ms, so a NACK gives false; otherwise the result is that of WaitAnswer().
    bool command(const QByteArray& data, bool waitForAckOnly = false)
    {
        link->SendFrame(link->BuildCommand(data));
        return waitForAckOnly ? link->WaitAnswerCode(2, 2000) : link->WaitAnswer();
    }

    // The count covers the command byte and its data, not the four bytes before them: a command
    // with nine characters gives 10.
    int n() const { return link->FAnswer[3]; }
    uint8_t at(int i) const { return link->FAnswer[static_cast<std::size_t>(i)]; }
    QByteArray text(int from, int count) const
    {
        return QByteArray(reinterpret_cast<const char*>(link->FAnswer.data()) + from, count);
    }
    // Converts from little-endian on any host, and copes with the odd offsets used here.
    uint32_t u32(int from) const { return qFromLittleEndian<uint32_t>(link->FAnswer.data() + from); }
    uint16_t u16(int from) const { return qFromLittleEndian<uint16_t>(link->FAnswer.data() + from); }

    QTemporaryDir dir;
    kf::test::ScriptedPrompter prompter;
    // Declared after prompter, as useClock is after clock, so each override is undone before its
    // object goes.
    kf::PrompterOverride usePrompter{prompter};
    kf::VirtualClock clock;
    kf::ClockOverride useClock{clock};
    kf::StringListLogPane log;
    std::unique_ptr<BoardSimulator> board;
    std::unique_ptr<kf::MemoryPort> boardSide;
    std::unique_ptr<kf::TTComXDlg> link;
    // Last member, so destroyed first, while the link it calls still exists.
    std::unique_ptr<kf::ClockTimer> receiveTimer;
};

TEST_F(SimulatorThroughLink, EveryCommandIsAnsweredInTheDecodedLayout)
{
    start({"ip=127.0.62.1"});
    ASSERT_TRUE(command(QByteArray::fromHex("00"), true));
    EXPECT_EQ(u32(5) & 0xFFFF, 0x0102u);

    ASSERT_TRUE(command(QByteArray::fromHex("0300"), true) == false);  // unknown parameter: NACK, wait runs out
    ASSERT_TRUE(command(QByteArray::fromHex("0302"), true));
    // Byte 4 is the command and byte 5 the parameter number, so text starts at 6 and is two
    // shorter than the count: 8 gives the six characters of line-3.
    EXPECT_EQ(text(6, n() - 2), QByteArray("line-3"));
    ASSERT_TRUE(command(QByteArray::fromHex("0303"), true));
    EXPECT_EQ(text(6, n() - 2), QByteArray("line3-secret"));
    ASSERT_TRUE(command(QByteArray::fromHex("0304"), true));
    EXPECT_EQ(n(), 27);
    EXPECT_EQ(u16(6 + 5), 5000);           // TCPPort
    // Little-endian, so the bytes on the wire are 64 00 A8 C0.
    EXPECT_EQ(u32(6 + 7), 0xC0A80064u);    // TCPAddr

    ASSERT_TRUE(command(QByteArray::fromHex("0371")));
    EXPECT_EQ(at(5), 0x71);
    EXPECT_EQ(u32(6), 0x7F003E01u);
    EXPECT_EQ(u16(10), 3232);
    // Command, parameter, four address bytes and two port bytes make 8, leaving 11 of 19 for the
    // text.
    EXPECT_EQ(text(12, n() - 8), QByteArray("XB-RM31-OTA"));

    ASSERT_TRUE(command(QByteArray::fromHex("05")));
    EXPECT_EQ(n(), 7);
    EXPECT_EQ(at(4), 5);
    EXPECT_EQ(u16(9), 0x31A7);

    link->SendRomVersionQuery();
    ASSERT_TRUE(link->WaitAnswer());
    EXPECT_EQ(text(5, n() - 1), QByteArray("1040DLK00"));
    link->SendModelNameQuery();
    ASSERT_TRUE(link->WaitAnswer());
    EXPECT_EQ(text(5, n() - 1), QByteArray("XB-RM31 rev.B"));
}

TEST_F(SimulatorThroughLink, UpdateModeReportsTheJoinedPc)
{
    start({"ip=127.0.62.2", "join-delay=3000"});
    ASSERT_TRUE(command(QByteArray::fromHex("0B0201")));
    ASSERT_TRUE(command(QByteArray::fromHex("00")));
    EXPECT_EQ(n(), 11);
    EXPECT_EQ(at(7), 0);
    // Moves past the join delay without real waiting; the same query then reports 1 in byte 7.
    clock.advance(3000ms);
    ASSERT_TRUE(command(QByteArray::fromHex("00")));
    EXPECT_EQ(at(7), 1);
    EXPECT_EQ(u16(9), 3232);
    EXPECT_EQ(u32(11), 0x7F003E02u);
}

TEST_F(SimulatorThroughLink, RestartAcknowledgesThenMissesCommandsUntilItIsBack)
{
    start({"restart-delay=3000"});
    ASSERT_TRUE(command(QByteArray::fromHex("010000"), true));
    ASSERT_TRUE(command(QByteArray::fromHex("0A"), true));
    EXPECT_FALSE(command(QByteArray::fromHex("00"), true));  // lost in the silence
    // The failed wait used up 2000 ms of virtual time; another 1000 reaches the restart delay of
    // 3000.
    clock.sleep(1000ms);
    ASSERT_TRUE(command(QByteArray::fromHex("00"), true));
    EXPECT_EQ(u32(5) & 0x7, 0u);
    EXPECT_EQ(board->state().activeMode, 0);
}

TEST_F(SimulatorThroughLink, ScenarioFaultsReachTheLinkAsTheBoardWouldSendThem)
{
    start({"nack=0x93:0x46", "bad-sum=0x90"});
    link->FLogEnabled = 1;
    link->SendModelNameQuery();
    EXPECT_FALSE(link->WaitAnswer());
    // A refusal has code 6, and byte 4 then holds the reason 0x46 from the option instead of the
    // command.
    EXPECT_EQ(link->FAnswerCode, 6);
    EXPECT_EQ(at(4), 0x46);
    EXPECT_TRUE(log.lines.contains(QStringLiteral("PassWordエラー")));

    link->SendRomVersionQuery();
    EXPECT_FALSE(link->WaitAnswer());
    EXPECT_TRUE(log.lines.contains(QStringLiteral("SUM EEROR")));
    ASSERT_EQ(prompter.messages.size(), 1u);
    // The fifteen bytes before the last add up to 0x2CF, so the sum byte D0 is one above the low
    // byte CF.
    EXPECT_TRUE(prompter.messages[0].text.startsWith(
        QStringLiteral("SUM EEROR: 02 00 30 0A 90 31 30 34 30 44 4C 4B 30 30 03 D0")));
}

TEST_F(SimulatorThroughLink, UpdateReportSetsTheLinksFlags)
{
    start({"ip=127.0.62.3"});
    board->sendReport(kUpdateReport, "OK");
    // Nobody asked for the report, so no wait drives the clock; 100 ms lets the receive timer
    // fire.
    clock.advance(100ms);
    EXPECT_EQ(link->FUpdateReported, 1);
    EXPECT_EQ(link->FUpdateOk, 1);
    board->sendReport(kUpdateReport, "BR");
    clock.advance(100ms);
    EXPECT_EQ(link->FUpdateOk, 0);
}

TEST(SimulatorOverTcp, LinkAsTcpClientReachesTheBoardsListener)
{
    kf::test::ScriptedPrompter prompter;
    kf::PrompterOverride usePrompter(prompter);
    BoardSimulator board{SimConfig{}};
    // Port 0 lets the system choose a free port, which the link then learns from listener.port().
    TcpPort listener(QHostAddress(QStringLiteral("127.0.63.1")), 0);
    board.attach(&listener);
    ASSERT_TRUE(listener.isOpen());

    QTemporaryDir dir;
    kf::StringListLogPane log;
    kf::TTComXDlg link(nullptr, 0, 0, listener.port(), QStringLiteral("127.0.63.1"), kf::TTComXDlg::kTransportTcp, 1,
                       0, 0, &log, dir.filePath("tool.ini"));
    // The connection is made over a real socket and takes time, so the query must wait for it.
    ASSERT_TRUE(link.WaitSocketState(1));
    const auto receive = kf::appClock().createTimer([&link] { link.ProcessReceived(); });
    receive->start(50ms);
    link.SendRomVersionQuery();
    ASSERT_TRUE(link.WaitAnswer());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(link.FAnswer.data()) + 5, link.FAnswer[3] - 1),
              QByteArray("1040DLK00"));
}

}  // namespace
}  // namespace sim
