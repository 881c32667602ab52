// The link's TCP transport over real loopback sockets, in both roles.
#include "comxdlg.h"
#include "linktestutil.h"
#include "tcptransport.h"

#include "clock.h"
#include "prompter.h"
#include "scriptedprompter.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace kf {
namespace {

// Upper bound for waits on real sockets, as no virtual clock is installed here.
constexpr Millis kBound{5000};

// Listening on port 0 lets the system choose. The probe closes when it goes out of scope, which
// frees the number for the caller to listen on or to find refused.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class TcpLinkTest : public ::testing::Test {
protected:
    // serverMode 0 connects to host, 1 listens. The port is passed for both roles, so a test need
    // not care which argument its role reads. The timer holds a raw pointer to the link, so no
    // events may be pumped after the caller has dropped it.
    std::unique_ptr<TTComXDlg> makeLink(int32_t serverMode, quint16 port, const QString& host)
    {
        auto link = std::make_unique<TTComXDlg>(nullptr, port, serverMode, port, host, TTComXDlg::kTransportTcp,
                                                1, 4, 0, &log, QString());
        link->FLogEnabled = 1;
        timer = appClock().createTimer([l = link.get()] { l->ProcessReceived(); });
        timer->start(Millis(50));
        return link;
    }
    bool waitFor(const std::function<bool()>& done) { return appClock().waitUntil(done, kBound); }

    test::ScriptedPrompter prompter;
    PrompterOverride usePrompter{prompter};
    StringListLogPane log;
    std::unique_ptr<ClockTimer> timer;
};

// The single number is the IPv4 address in network order: 127 * 2^24 + 1 is 2130706433, which is
// 127.0.0.1. A name or an empty text gives a null address.
TEST(ParseHostAddress, DottedOrOneDecimalNumber)
{
    EXPECT_EQ(parseHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(parseHostAddress(QStringLiteral("2130706433")), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(parseHostAddress(QStringLiteral("3232235777")).toString(), QStringLiteral("192.168.1.1"));
    EXPECT_TRUE(parseHostAddress(QStringLiteral("board")).isNull());
    EXPECT_TRUE(parseHostAddress(QString()).isNull());
}

TEST_F(TcpLinkTest, ClientRoleConnectsSendsReceivesAndNoticesTheClose)
{
    QTcpServer board;
    ASSERT_TRUE(board.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* peer = nullptr;
    // The accepted socket belongs to the server object, so the test must not delete it.
    QObject::connect(&board, &QTcpServer::newConnection, [&] { peer = board.nextPendingConnection(); });

    // The address in its single-number form, as the board's parameters store it.
    auto link = makeLink(0, board.serverPort(), QStringLiteral("2130706433"));
    EXPECT_FALSE(link->IsLinkOpen());  // creation does not wait
    ASSERT_TRUE(link->WaitSocketState(1));
    EXPECT_TRUE(link->IsLinkOpen());
    EXPECT_TRUE(log.lines.contains(QStringLiteral("ClientSocket1Connect00")));
    // The link can see its connection before the board's newConnection signal has run, so peer
    // needs a wait of its own.
    ASSERT_TRUE(waitFor([&] { return peer != nullptr; }));

    link->SendRomVersionQuery();
    // A command with one data byte is 8 bytes long, from STX to CR. Waiting for all of them keeps
    // readAll() from returning a partial frame.
    ASSERT_TRUE(waitFor([&] { return peer->bytesAvailable() >= 8; }));
    EXPECT_EQ(peer->readAll(), QByteArray::fromHex("02 00 45 01 90 03 DB 0D"));
    peer->write(test::answer('0', "90 31"));
    EXPECT_TRUE(link->WaitAnswer());

    // More than one receive event's worth arrives whole.
    const int before = link->FRx.FRxHead;
    peer->write(QByteArray(3000, 'x'));
    // The answer above took 9 bytes, so the head should go from 9 to 3009. The plain addition
    // holds only while the head does not wrap at the end of the ring.
    EXPECT_TRUE(waitFor([&] { return link->FRx.FRxHead == before + 3000; }));

    peer->close();
    ASSERT_TRUE(link->WaitSocketState(0));
    EXPECT_FALSE(link->IsLinkOpen());
    EXPECT_TRUE(log.lines.contains(QStringLiteral("ClientSocket1Disconnect00")));
    // With the link down nothing is sent, and the result is 0.
    EXPECT_EQ(link->SendFrame(link->BuildCommand(QByteArray::fromHex("0A"))), 0);
}

TEST_F(TcpLinkTest, ReopeningTheClientClosesAndConnectsAgain)
{
    QTcpServer board;
    ASSERT_TRUE(board.listen(QHostAddress::LocalHost, 0));
    auto link = makeLink(0, board.serverPort(), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(link->WaitSocketState(1));
    link->OpenLink();
    EXPECT_TRUE(link->IsLinkOpen());
    // The whole log is compared, so the order counts: the old connection is reported closed before
    // the new one comes up. No wait follows OpenLink(), which has to return with the link already
    // connected.
    EXPECT_EQ(log.lines, (QStringList{"ClientSocket1Connect00", "ClientSocket1Disconnect00", "ClientSocket1Connect00"}));
}

TEST_F(TcpLinkTest, ClientRoleRetriesAfterAnError)
{
    // Nobody listens here yet, so the first attempt is refused. The listener starts only after the
    // error is logged, and the test never asks for another attempt; the link has to make it by
    // itself.
    const quint16 port = freeLoopbackPort();
    auto link = makeLink(0, port, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(waitFor([&] { return log.lines.contains(QStringLiteral("ClientSocket1Error")); }));
    QTcpServer late;
    ASSERT_TRUE(late.listen(QHostAddress::LocalHost, port));
    EXPECT_TRUE(link->WaitSocketState(1));
}

TEST_F(TcpLinkTest, ServerRoleTalksToTheLastPeer)
{
    const quint16 port = freeLoopbackPort();
    auto link = makeLink(1, port, QString());
    QTcpSocket first;
    QTcpSocket second;
    first.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(link->WaitSocketState(1));
    second.connectToHost(QHostAddress::LocalHost, port);
    // Wait until the link has taken the second peer; before that a command could still go to the
    // first.
    ASSERT_TRUE(waitFor([&] { return log.lines.contains(QStringLiteral("ActiveConnections: 2")); }));
    EXPECT_TRUE(log.lines.contains(QStringLiteral("ServerSocket1ClientConnect")));

    link->SendRomVersionQuery();
    ASSERT_TRUE(waitFor([&] { return second.bytesAvailable() >= 8; }));
    EXPECT_EQ(first.bytesAvailable(), 0);

    // A server peer's receive event takes at most 256 bytes; all arrive.
    const QByteArray big = QByteArray(1000, 'y') + test::answer('0', "90");
    second.write(big);
    // The 'y' bytes are no STX, so the assembler passes over them until the answer frame begins.
    ASSERT_TRUE(link->WaitAnswer());
    // 1000 bytes plus an 8-byte answer make 1008; three reads of 256 cover only 768, so at least
    // four are needed.
    EXPECT_GE(log.lines.count(QStringLiteral("ServerSocket1ClientRead")), 4);

    // Either peer leaving takes the link down, though the other remains.
    first.disconnectFromHost();
    ASSERT_TRUE(link->WaitSocketState(0));
    EXPECT_TRUE(log.lines.contains(QStringLiteral("ServerSocket1ClientDisconnect")));
    // The second peer is still connected, yet sending is refused.
    EXPECT_EQ(link->SendFrame(link->BuildCommand(QByteArray::fromHex("0A"))), 0);
}

TEST_F(TcpLinkTest, ReopeningTheServerListensAgain)
{
    const quint16 port = freeLoopbackPort();
    auto link = makeLink(1, port, QString());
    QTcpSocket client;
    // The new listener is up by the time this fires inside the wait.
    QTimer::singleShot(100, [&] { client.connectToHost(QHostAddress::LocalHost, port); });
    // Waits for a peer while running the event loop, which is what lets the single-shot timer
    // fire. Without that client the server role would have nobody to make the link open.
    link->OpenLink();
    EXPECT_TRUE(link->IsLinkOpen());
    EXPECT_TRUE(log.lines.contains(QStringLiteral("ServerSocket1Listen")));
}

}  // namespace
}  // namespace kf
