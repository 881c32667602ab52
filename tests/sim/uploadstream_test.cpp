// How the uploader hands the image to a board: streamed with a bounded amount
// in flight, or block by block when told. A board of the test's own, on
// loopback, that reads only when the test lets it; and the simulator's model
// of a real board's pace.
#include "digest.h"
#include "espimage.h"
#include "freeport.h"
#include "uploadpace.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <clock.h>
#include <gtest/gtest.h>

namespace sim {
namespace {

using namespace std::chrono_literals;

// A board that takes the invitation, connects back and then reads only what
// the test tells it to, with a receive window of a few kilobytes as a real
// board's.
class HeldBoard {
public:
    explicit HeldBoard(const QString& address) : address_(address)
    {
        EXPECT_TRUE(udp_.bind(address_, kf::test::freeUdpPort(address_)));
    }
    quint16 port() const { return udp_.localPort(); }

    // Answers the invitation and connects back; false when none came.
    bool accept()
    {
        if (!kf::appClock().waitUntil([&] { return udp_.hasPendingDatagrams(); }, 10000ms))
            return false;
        const QNetworkDatagram d = udp_.receiveDatagram();
        const QList<QByteArray> f = d.data().trimmed().split(' ');
        if (f.size() != 4)
            return false;
        size_ = f[2].toLongLong();
        udp_.writeDatagram("OK", d.senderAddress(), quint16(d.senderPort()));
        link_.bind(address_);
        smallWindow_ = receiveInSmallWindow(link_);
        link_.setReadBufferSize(4096);
        link_.connectToHost(d.senderAddress(), f[1].toUShort());
        if (!kf::appClock().waitUntil([&] { return link_.state() == QAbstractSocket::ConnectedState; }, 5000ms))
            return false;
        // Acknowledgements go at once, as the board's do: held back for the
        // uploader's delayed acknowledgement, each would cost tens of ms.
        link_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    }
    qint64 size() const { return size_; }
    QTcpSocket& link() { return link_; }
    // Whether the system's own buffer could be made a board's few KB.
    bool smallWindow() const { return smallWindow_; }

    // Reads what has arrived and acknowledges it; the image's bytes so far.
    qint64 takeAndAcknowledge()
    {
        const QByteArray piece = link_.readAll();
        if (!piece.isEmpty())
            link_.write(QByteArray::number(piece.size()));
        return taken_ += piece.size();
    }

private:
    QHostAddress address_;
    QUdpSocket udp_;
    QTcpSocket link_;
    qint64 size_ = 0;
    qint64 taken_ = 0;
    bool smallWindow_ = false;
};

struct Uploader {
    QTemporaryDir dir;
    QProcess process;
    QByteArray output;

    Uploader(const HeldBoard& board, const QString& address, qsizetype size, const QStringList& extra = {})
    {
        QFile file(dir.filePath("UOf.bin"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(buildEspImage("1050DLK00", size));
        file.close();
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(KF_ESPOTA),
                      QStringList{"-i", address, "-p", QString::number(board.port()), "-f", file.fileName(), "-r",
                                  "--auth="} +
                          extra);
    }
    // The last percentage the progress bar showed.
    int percent()
    {
        output += process.readAll();
        const auto all = QRegularExpression(QStringLiteral("\\] (\\d+)% ")).globalMatch(QString::fromLatin1(output));
        int last = -1;
        for (auto m = all; m.hasNext();)
            last = m.next().captured(1).toInt();
        return last;
    }
    bool ended() { return kf::appClock().waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30000ms); }
};

QString address(int n)
{
    return kf::test::boardAddress(QStringLiteral("127.0.72.%1").arg(n));
}

// Streamed, the image is on its way before any acknowledgement; but while the
// board reads nothing, the progress stays at what little the buffers hold, not
// at what the uploader handed over.
TEST(UploadStream, MoreThanABlockIsInFlightButTheProgressCountsWhatTheBoardTook)
{
    HeldBoard board(QHostAddress(address(1)).toString());
    Uploader up(board, address(1), 2 * 1024 * 1024);
    ASSERT_TRUE(board.accept());
    EXPECT_TRUE(kf::appClock().waitUntil([&] { return board.link().bytesAvailable() > 1024; }, 5000ms))
        << "no more than one block before the acknowledgement";
    // Nothing read: a progress beyond the buffers' few kilobytes would be the
    // system's queue counted as sent (the fault this guards against). Where
    // the board's window cannot be made small, the system's takes more.
    if (board.smallWindow()) {
        EXPECT_FALSE(kf::appClock().waitUntil([&] { return up.percent() > 1; }, 500ms)) << up.percent();
    }
    ASSERT_TRUE(kf::appClock().waitUntil([&] { return board.takeAndAcknowledge() == board.size(); }, 20000ms));
    board.link().write("OK");
    ASSERT_TRUE(up.ended());
    EXPECT_EQ(up.process.exitCode(), 0) << up.output.toStdString();
    EXPECT_EQ(up.percent(), 100);
}

// Block by block, nothing more goes until the board has acknowledged a block.
TEST(UploadStream, BlockByBlockWaitsForEachAcknowledgement)
{
    HeldBoard board(QHostAddress(address(2)).toString());
    Uploader up(board, address(2), 8 * 1024, {"--block-by-block"});
    ASSERT_TRUE(board.accept());
    ASSERT_TRUE(kf::appClock().waitUntil([&] { return board.link().bytesAvailable() >= 1024; }, 5000ms));
    EXPECT_FALSE(kf::appClock().waitUntil([&] { return board.link().bytesAvailable() > 1024; }, 300ms));
    EXPECT_EQ(board.takeAndAcknowledge(), 1024);
    ASSERT_TRUE(kf::appClock().waitUntil([&] { return board.link().bytesAvailable() >= 1024; }, 5000ms));
    EXPECT_EQ(board.takeAndAcknowledge(), 2048);
    ASSERT_TRUE(kf::appClock().waitUntil(
        [&] {
            // The last acknowledgement carries the verdict with it, as the
            // board's last write may.
            const qint64 taken = board.takeAndAcknowledge();
            return taken == board.size();
        },
        10000ms));
    board.link().write("OK");
    ASSERT_TRUE(up.ended());
    EXPECT_EQ(up.process.exitCode(), 0) << up.output.toStdString();
}

// A board that refuses in the middle of the stream: the uploader stops and
// names the board's own reason.
TEST(UploadStream, RefusalDuringTheStreamEndsTheUploadWithTheBoardsText)
{
    HeldBoard board(QHostAddress(address(3)).toString());
    Uploader up(board, address(3), 512 * 1024);
    ASSERT_TRUE(board.accept());
    ASSERT_TRUE(kf::appClock().waitUntil([&] { return board.takeAndAcknowledge() > 16 * 1024; }, 5000ms));
    board.link().write("Error: flash write failed");
    ASSERT_TRUE(up.ended());
    EXPECT_EQ(up.process.exitCode(), 1);
    up.percent();
    EXPECT_TRUE(up.output.contains("[ERROR]: Result: Error: flash write failed")) << up.output.toStdString();
}

// The firmware's reads and busy times: reads stop at a sector's end, the
// sector's write follows the read that fills it (or ends the image), and the
// radio's time below a millisecond is carried on.
TEST(FlashPacerTest, ReadsStopAtSectorsAndTheWriteFollowsTheReadThatFillsOne)
{
    FlashPacer flash({0, 30ms, 0ms, 0});
    EXPECT_EQ(flash.readSize(10000), 4096);
    EXPECT_EQ(flash.busyAfter(1000, false), 0ms);
    EXPECT_EQ(flash.readSize(10000), 3096);
    EXPECT_EQ(flash.busyAfter(3096, false), 30ms);
    EXPECT_EQ(flash.readSize(100), 100);
    EXPECT_EQ(flash.busyAfter(100, true), 30ms) << "the last, partial sector is written too";

    FlashPacer radio({400, 0ms, 0ms, 0});
    EXPECT_EQ(radio.readSize(10000), 10000) << "no sectors: a read takes all there is";
    EXPECT_EQ(radio.busyAfter(1000, false), 2ms);   // 2.5 ms, the half carried
    EXPECT_EQ(radio.busyAfter(1000, false), 3ms);

    FlashPacer both({1000, 10ms, 0ms, 0});
    EXPECT_EQ(both.busyAfter(4096, false), 14ms);  // 4.096 ms of radio and the sector
}

}  // namespace
}  // namespace sim
