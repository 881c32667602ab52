// Real uploads over loopback: the project's uploader process against the
// simulated board's receiver, on real time with bounded waits.
#include "boardsimulator.h"
#include "digest.h"
#include "espimage.h"
#include "firmware.h"
#include "freeport.h"
#include "options.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <clock.h>
#include <gtest/gtest.h>

namespace sim {
namespace {

using namespace std::chrono_literals;

// Upload reports use command 44 with two letters as data: 4F 4B is OK, 42 52 is BR.
const QByteArray kOkReport = QByteArray::fromHex("02 00 44 02 4F 4B 03 E5 0D");
const QByteArray kBrReport = QByteArray::fromHex("02 00 44 02 42 52 03 DF 0D");

// An unreadable resource yields an empty image, not a failure at this point.
QByteArray carriedImage()
{
    QFile f(kf::firmwareResourcePath(kf::carriedFirmwareVersion()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Upload {
    // Stays -1 when the uploader crashed or had to be killed, so it matches neither success (0)
    // nor an error the uploader reported itself (1).
    int exitCode = -1;
    QString errorOutput;
    QByteArray serial;  // what the board sent on its serial side
};

// A board on its own address and update port.
std::unique_ptr<BoardSimulator> makeBoard(const QStringList& options)
{
    SimConfig config;
    for (const QString& o : options)
        EXPECT_TRUE(applyOption(config, o)) << o.toStdString();
    // The options come first because they may move the board to another address, and the free port
    // is looked up on that address. The port found replaces one set by an option; 0 counts as a
    // failure.
    config.board.otaListenPort = kf::test::freeUdpPort(QHostAddress(config.board.ipAddr));
    EXPECT_NE(config.board.otaListenPort, 0);
    return std::make_unique<BoardSimulator>(config);
}

// The board's address for the n-th board of these tests.
QString boardIp(int n)
{
    return kf::test::boardAddress(QStringLiteral("127.0.71.%1").arg(n));
}

quint16 updatePort(const BoardSimulator& board)
{
    return board.state().otaListenPort;
}

// How the uploader is given the password.
enum class PasswordWay { Option, StandardInput, Environment };

// Puts the board into its update mode and runs the uploader against it,
// keeping the event loop (and so the board) running until the uploader ends.
Upload runUpload(BoardSimulator& board, const QByteArray& image, const QString& password,
                 PasswordWay way = PasswordWay::Option, const QStringList& uploaderOptions = {})
{
    Upload result;
    // The handler writes into the local result, so it has to be disconnected before this function
    // returns: the board may live on in the caller.
    QObject::connect(&board, &BoardSimulator::output, [&](const QByteArray& f) { result.serial += f; });
    // The receiver must be listening before the uploader starts. The check right after it relies
    // on feed handling the frame at once, without a turn of the event loop.
    board.feed(QByteArray::fromHex("02 00 45 03 0B 02 01 03 5B 0D"));  // update mode on
    EXPECT_TRUE(board.otaListening());

    QTemporaryDir dir;
    const QString path = dir.filePath("UOf.bin");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(image) == image.size());
    // Closing flushes the image to disk before the other process opens it.
    file.close();

    QProcess uploader;
    QStringList arguments{"-i", QHostAddress(board.state().ipAddr).toString(), "-p",
                          QString::number(updatePort(board)), "-f", path, "-r"};
    arguments << uploaderOptions;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A password inherited from the surrounding environment would reach the uploader in runs that
    // test another way, so it is removed first and set again for Environment alone.
    environment.remove(QStringLiteral("KF_ESPOTA_AUTH"));
    switch (way) {
    case PasswordWay::Option:
        arguments << "--auth=" + password;
        break;
    case PasswordWay::StandardInput:
        arguments << "--auth-stdin";
        break;
    case PasswordWay::Environment:
        environment.insert(QStringLiteral("KF_ESPOTA_AUTH"), password);
        break;
    }
    uploader.setProcessEnvironment(environment);
    uploader.start(QStringLiteral(KF_ESPOTA), arguments);
    // The line ending is not part of the password, so an accepted upload shows that the uploader
    // strips both \r and \n.
    if (way == PasswordWay::StandardInput)
        uploader.write(password.toUtf8() + "\r\n");
    // Closing the channel gives the uploader an end of input, so a read of its standard input
    // cannot wait for more.
    uploader.closeWriteChannel();
    // The board runs on this thread's event loop. Blocking until the process ends would keep the
    // board from answering it, so the wait has to keep events flowing, here for up to 60 s.
    const bool ended =
        kf::appClock().waitUntil([&] { return uploader.state() == QProcess::NotRunning; }, 60000ms);
    EXPECT_TRUE(ended);
    if (!ended)
        uploader.kill();
    // Collects a process that was just killed; for one that has already ended it returns at once.
    uploader.waitForFinished(5000);
    kf::appClock().sleep(100ms);  // the report follows the uploader's end closely
    // This drops whatever is connected to the board's output, a caller's handler included, so a
    // caller that wants to listen has to connect after runUpload.
    QObject::disconnect(&board, &BoardSimulator::output, nullptr, nullptr);
    result.exitCode = uploader.exitStatus() == QProcess::NormalExit ? uploader.exitCode() : -1;
    result.errorOutput = QString::fromLocal8Bit(uploader.readAllStandardError());
    return result;
}

// The temporary board lives until the end of the full expression, so it outlasts the whole upload.
Upload runUpload(const QStringList& boardOptions, const QByteArray& image, const QString& password,
                 PasswordWay way = PasswordWay::Option, const QStringList& uploaderOptions = {})
{
    return runUpload(*makeBoard(boardOptions), image, password, way, uploaderOptions);
}

TEST(OtaUpload, CarriedImageIsWrittenAndTheBoardReportsOk)
{
    const Upload u = runUpload({"ip=" + boardIp(1)}, carriedImage(), "KW5ZRN4072");
    EXPECT_EQ(u.exitCode, 0) << u.errorOutput.toStdString();
    EXPECT_TRUE(u.errorOutput.contains(QStringLiteral("[INFO]: Result: OK")));
    EXPECT_TRUE(u.errorOutput.contains(QStringLiteral("\rUploading: [")));
    EXPECT_FALSE(u.errorOutput.contains(QStringLiteral("ERROR")));
    EXPECT_TRUE(u.serial.contains(kOkReport));
}

// A board with a real one's pace (its flash, its late answers, its small
// window) takes the image streamed and block by block alike.
TEST(OtaUpload, BoardWithARealOnesPaceTakesTheImageStreamedOrBlockByBlock)
{
    const QByteArray image = buildEspImage("1050DLK00", 64 * 1024 + 32);
    for (const bool blocks : {false, true}) {
        SCOPED_TRACE(blocks ? "block by block" : "streamed");
        const Upload u = runUpload({"ip=" + boardIp(blocks ? 8 : 7), "sector-time=5", "answer-delay=2",
                                    "receive-window=5744"},
                                   image, "KW5ZRN4072", PasswordWay::Option,
                                   blocks ? QStringList{"--block-by-block"} : QStringList{});
        EXPECT_EQ(u.exitCode, 0) << u.errorOutput.toStdString();
        EXPECT_TRUE(u.errorOutput.contains(QStringLiteral("] 100% "))) << u.errorOutput.toStdString();
        EXPECT_TRUE(u.serial.contains(kOkReport));
    }
}

TEST(OtaUpload, BoardTakesTheVersionOfTheImage)
{
    const auto board = makeBoard({"ip=" + boardIp(2)});
    const Upload u = runUpload(*board, buildEspImage("1050DLK07", 64 * 1024 + 32), "KW5ZRN4072");
    EXPECT_EQ(u.exitCode, 0) << u.errorOutput.toStdString();
    QByteArray serial;
    QObject::connect(board.get(), &BoardSimulator::output, [&](const QByteArray& f) { serial += f; });
    board->feed(QByteArray::fromHex("02 00 45 01 90 03 DB 0D"));
    EXPECT_EQ(serial, QByteArray::fromHex("02 00 30 0A 90 31 30 35 30 44 4C 4B 30 37 03 D7 0D"));
}

TEST(OtaUpload, VersionAfterUpdateCanBeMadeToDiffer)
{
    const auto board = makeBoard({"ip=" + boardIp(4), "version-after=1050DLK01"});
    EXPECT_EQ(runUpload(*board, carriedImage(), "KW5ZRN4072").exitCode, 0);
    EXPECT_EQ(board->state().romVersion, QByteArray("1050DLK01"));
}

TEST(OtaUpload, PulledCableDuringTheUploadLeavesNoReport)
{
    const auto board = makeBoard({"ip=" + boardIp(5), "unplug=upload"});
    const Upload u = runUpload(*board, carriedImage(), "KW5ZRN4072");
    EXPECT_TRUE(board->unplugged());
    EXPECT_EQ(u.exitCode, 1);
    EXPECT_FALSE(u.serial.contains(kOkReport));
    EXPECT_FALSE(u.serial.contains(kBrReport));
}

TEST(OtaUpload, GarbageDatagramsAreIgnoredAndTheNextUploadWorks)
{
    const auto board = makeBoard({"ip=" + boardIp(6)});
    board->feed(QByteArray::fromHex("02 00 45 03 0B 02 01 03 5B 0D"));
    QUdpSocket junk;
    for (const QByteArray& d : {QByteArray("hello"), QByteArray("0 abc 12 x"), QByteArray("200 a b"),
                                QByteArray("0 1 999999999 0123456789abcdef0123456789abcdef"), QByteArray(600, 'A')})
        junk.writeDatagram(d, QHostAddress(boardIp(6)), updatePort(*board));
    kf::appClock().sleep(200ms);
    EXPECT_EQ(runUpload(*board, buildEspImage("1050DLK00", 16 * 1024 + 32), "KW5ZRN4072").exitCode, 0);
}

TEST(OtaUpload, CorruptedImageIsRefusedAndReportedBr)
{
    QByteArray image = buildEspImage("1050DLK00", 256 * 1024 + 32);
    image[100000] = static_cast<char>(image[100000] ^ 0x10);
    const Upload u = runUpload({"ip=" + boardIp(3)}, image, "KW5ZRN4072");
    EXPECT_EQ(u.exitCode, 1);
    EXPECT_TRUE(u.errorOutput.contains(QStringLiteral("[ERROR]:")));
    EXPECT_TRUE(u.serial.contains(kBrReport));
    EXPECT_FALSE(u.serial.contains(kOkReport));
}

struct AuthCase {
    const char* name;
    const char* scheme;
    const char* password;
    bool accepted;
    int address;  // last number of the board's 127.0.71.x: parallel runs must not share one
};

class OtaAuth : public ::testing::TestWithParam<AuthCase> {};

TEST_P(OtaAuth, BothSchemesCheckThePassword)
{
    const QString ip = "ip=" + boardIp(GetParam().address);
    QStringList options{ip};
    QStringList uploaderOptions;  // the words with "--" are the uploader's
    for (const QString& o : QString::fromLatin1(GetParam().scheme).split(' '))
        (o.startsWith("--") ? uploaderOptions : options) << (o.contains('=') || o.startsWith("--") ? o : "auth=" + o);
    const Upload u = runUpload(options, buildEspImage("1050DLK00", 32 * 1024 + 32), GetParam().password,
                               PasswordWay::Option, uploaderOptions);
    EXPECT_EQ(u.exitCode, GetParam().accepted ? 0 : 1) << u.errorOutput.toStdString();
    EXPECT_EQ(u.serial.contains(kOkReport), GetParam().accepted);
    if (!GetParam().accepted) {
        EXPECT_TRUE(u.errorOutput.contains(QStringLiteral("[ERROR]: Authentication Failed")));
        EXPECT_FALSE(u.serial.contains(kBrReport));  // nothing was written
    }
}

// The first wrong password differs from the right one in case alone, so the check has to be
// case-sensitive. The names become test names and must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Schemes, OtaAuth,
    ::testing::Values(AuthCase{"Sha256Right", "sha256", "KW5ZRN4072", true, 10},
                      AuthCase{"Sha256Wrong", "sha256", "kw5zrn4072", false, 11},
                      AuthCase{"Md5Right", "md5", "KW5ZRN4072", true, 12},
                      AuthCase{"Md5Wrong", "md5", "", false, 13},
                      AuthCase{"NoneNeeded", "none", "anything", true, 14},
                      // Firmware that stores the MD5 of the password: the SHA-256
                      // answer is refused, a new invitation and the MD5-hashed
                      // password get in.
                      AuthCase{"Sha256StoredAsMd5Right", "sha256 password-hash=md5", "KW5ZRN4072", true, 15},
                      AuthCase{"Sha256StoredAsMd5Wrong", "sha256 password-hash=md5", "other", false, 16},
                      // Told that the board keeps the MD5 (--md5-target): that
                      // answer at once, and only that one.
                      AuthCase{"Md5TargetRight", "sha256 password-hash=md5 --md5-target", "KW5ZRN4072", true, 17},
                      AuthCase{"Md5TargetOnSha256Board", "sha256 --md5-target", "KW5ZRN4072", false, 18}),
    [](const auto& info) { return std::string(info.param.name); });

// The password can stay out of the uploader's command line, where every
// local user can read it.
TEST(OtaUpload, PasswordFromStandardInputOrTheEnvironmentIsUsed)
{
    const QByteArray image = buildEspImage("1050DLK00", 16 * 1024 + 32);
    for (const auto way : {PasswordWay::StandardInput, PasswordWay::Environment}) {
        const int n = way == PasswordWay::StandardInput ? 20 : 21;
        const QString ip = "ip=" + boardIp(n);
        const Upload good = runUpload({ip}, image, "KW5ZRN4072", way);
        EXPECT_EQ(good.exitCode, 0) << good.errorOutput.toStdString();
        const Upload bad = runUpload({"ip=" + boardIp(n + 2)}, image, "other", way);
        EXPECT_EQ(bad.exitCode, 1) << bad.errorOutput.toStdString();
    }
}

// The board answers every datagram to its own sender: the public uploader
// sends its authentication answer from a new socket and reads the board's
// verdict there.
TEST(OtaReceiverAnswers, EachDatagramGoesBackToItsOwnSender)
{
    auto board = makeBoard({"ip=" + boardIp(30)});
    board->feed(QByteArray::fromHex("02 00 45 03 0B 02 01 03 5B 0D"));
    ASSERT_TRUE(board->otaListening());
    const QHostAddress boardAddress(boardIp(30));
    QUdpSocket invitation, answer;
    ASSERT_TRUE(invitation.bind(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(answer.bind(QHostAddress::LocalHost, 0));
    invitation.writeDatagram("0 40000 4096 " + QByteArray(32, 'a') + "\n", boardAddress, updatePort(*board));
    ASSERT_TRUE(kf::appClock().waitUntil([&] { return invitation.hasPendingDatagrams(); }, 5000ms));
    EXPECT_TRUE(invitation.receiveDatagram().data().startsWith("AUTH "));
    answer.writeDatagram("200 " + QByteArray(64, 'b') + ' ' + QByteArray(64, 'c') + "\n", boardAddress,
                         updatePort(*board));
    ASSERT_TRUE(kf::appClock().waitUntil([&] { return answer.hasPendingDatagrams(); }, 5000ms));
    EXPECT_EQ(answer.receiveDatagram().data(), "Authentication Failed");
    EXPECT_FALSE(invitation.hasPendingDatagrams());
}

// A board set to a pace acknowledges no piece before its bytes would have
// crossed at that pace (or its flash sectors been written, its answers come
// back), and still takes every byte (its verdict checks them all): whether
// the uploader waits for each acknowledgement or sends the whole image at once.
TEST(OtaReceiverPace, PiecesAreAcknowledgedAtTheBoardsPace)
{
    const QByteArray image = buildEspImage("1050DLK00", 16 * 1024 + 32);
    const int radioMs = int(image.size() / 100) - 1;  // at 100 KB/s, less the carry below a millisecond
    const int sectorsMs = 5 * 20;                       // four whole sectors and the last, partial one
    const struct {
        const char* what;
        QStringList options;
        qsizetype piece;  // 0: all at once
        int leastMs;
        int address;
    } cases[] = {
        {"radio, a piece at a time", {"upload-rate=100"}, 4096, radioMs, 41},
        {"radio, all at once", {"upload-rate=100"}, 0, radioMs, 42},
        // Each of the 17 pieces waits for its answer, 3 ms late.
        {"flash and late answers, a piece at a time", {"sector-time=20", "answer-delay=3", "receive-window=5744"},
         1024, sectorsMs + 17 * 3, 43},
        {"flash and late answers, all at once", {"sector-time=20", "answer-delay=3", "receive-window=5744"}, 0,
         sectorsMs, 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString ip = boardIp(c.address);
        auto board = makeBoard(QStringList{"ip=" + ip, "auth=none"} + c.options);
        board->feed(QByteArray::fromHex("02 00 45 03 0B 02 01 03 5B 0D"));
        ASSERT_TRUE(board->otaListening());
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QUdpSocket udp;
        udp.writeDatagram("0 " + QByteArray::number(server.serverPort()) + ' ' + QByteArray::number(image.size()) +
                              ' ' + md5(image).toHex() + '\n',
                          QHostAddress(ip), updatePort(*board));
        ASSERT_TRUE(kf::appClock().waitUntil([&] { return udp.hasPendingDatagrams(); }, 5000ms));
        ASSERT_EQ(udp.receiveDatagram().data(), "OK");
        ASSERT_TRUE(kf::appClock().waitUntil([&] { return server.hasPendingConnections(); }, 5000ms));
        std::unique_ptr<QTcpSocket> link(server.nextPendingConnection());
        link->setParent(nullptr);
        QElapsedTimer since;
        since.start();
        QByteArray answers;
        const qsizetype piece = c.piece ? c.piece : image.size();
        for (qsizetype at = 0; at < image.size(); at += piece) {
            const QByteArray bytes = image.mid(at, piece);
            link->write(bytes);
            ASSERT_TRUE(kf::appClock().waitUntil([&] { return link->bytesAvailable() > 0; }, 5000ms));
            // A piece may be read, and acknowledged, in parts: the board reads
            // what its window holds.
            answers += link->readAll();
        }
        ASSERT_TRUE(kf::appClock().waitUntil(
            [&] {
                answers += link->readAll();
                return answers.endsWith("OK") || answers.contains("Error");
            },
            5000ms));
        EXPECT_GE(since.elapsed(), c.leastMs);
        EXPECT_TRUE(answers.endsWith("OK")) << answers.toStdString();
        EXPECT_FALSE(answers.contains("Error")) << answers.toStdString();
    }
}

// Any unicast IPv4 address is a board's; an address that names no single
// board is refused before anything is sent.
TEST(OtaUpload, UploaderRefusesAddressesThatNameNoSingleBoard)
{
    const struct {
        const char* address;
        const char* why;
    } cases[] = {
        {"0.0.0.0", "the unspecified address"},
        {"255.255.255.255", "a broadcast address"},
        {"224.0.0.1", "a multicast address"},
        {"239.255.255.250", "a multicast address"},
        {"::1", "not an IPv4 address"},
        {"board.local", "not an IPv4 address"},
    };
    for (const auto& c : cases) {
        QProcess uploader;
        uploader.start(QStringLiteral(KF_ESPOTA), {"-i", c.address, "-p", "3232", "-f", "/dev/null"});
        // No simulated board has to run on this thread here, so a blocking wait does no harm.
        ASSERT_TRUE(uploader.waitForFinished(10000));
        EXPECT_EQ(uploader.exitCode(), 1) << c.address;
        const QByteArray err = uploader.readAllStandardError();
        EXPECT_TRUE(err.contains(QByteArray("[ERROR]: Address ") + c.address + " refused: ")) << err.toStdString();
        EXPECT_TRUE(err.contains(c.why)) << err.toStdString();
        EXPECT_FALSE(err.contains("Sending invitation")) << err.toStdString();
    }
}

// A lost invitation is sent again within the time-out, from the address the
// uploader listens on: that is where a board connects back to.
TEST(OtaUpload, LostInvitationIsSentAgainFromWhereTheUploaderListens)
{
    QUdpSocket board;
    ASSERT_TRUE(board.bind(QHostAddress(boardIp(50)), 0));
    QTemporaryDir dir;
    QFile file(dir.filePath("UOf.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(buildEspImage("1050DLK00", 4096 + 32));
    file.close();
    QProcess uploader;
    uploader.start(QStringLiteral(KF_ESPOTA), {"-i", boardIp(50), "-p", QString::number(board.localPort()), "-f",
                                               file.fileName(), "-t", "5", "-P", "0"});
    QList<QNetworkDatagram> invitations;
    const bool twice = kf::appClock().waitUntil(
        [&] {
            while (board.hasPendingDatagrams())
                invitations << board.receiveDatagram();
            return invitations.size() >= 2;
        },
        4000ms);
    uploader.kill();
    uploader.waitForFinished(5000);
    ASSERT_TRUE(twice) << invitations.size();
    EXPECT_EQ(invitations[0].data(), invitations[1].data());
    const QString log = QString::fromLocal8Bit(uploader.readAllStandardError());
    const QString from = invitations[0].senderAddress().toString();
    EXPECT_TRUE(log.contains("Starting on " + from + ":")) << log.toStdString() << " from " << from.toStdString();
}

TEST(OtaUpload, NoBoardListeningEndsWithAnError)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("UOf.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(buildEspImage("1050DLK00", 4096 + 32));
    file.close();
    QProcess uploader;
    // No test here puts a board on 127.0.71.99. Without -p the uploader falls back on its own
    // port, and the 20 s below leave ample room above the time-out of 1 s.
    uploader.start(QStringLiteral(KF_ESPOTA), {"-i", "127.0.71.99", "-f", file.fileName(), "-t", "1"});
    ASSERT_TRUE(uploader.waitForFinished(20000));
    EXPECT_EQ(uploader.exitCode(), 1);
    EXPECT_TRUE(uploader.readAllStandardError().contains("[ERROR]: No response from the ESP"));
}

}  // namespace
}  // namespace sim
