#include "otaclient.h"

#include "digest.h"
#include "otaauth.h"

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <algorithm>
#include <memory>

namespace sim {

namespace {

constexpr qsizetype kChunk = 1024;
// What the system may queue of the stream, asked of the socket (Linux
// doubles it and counts its own bookkeeping in it): enough to refill the
// board's receive window at once when it opens, small enough that the
// progress counts what the board took, not what the PC queued.
constexpr int kStreamSendBuffer = 8192;
// Enough of what came before to see a refusal split between two reads.
constexpr qsizetype kRefusalTail = 8;
constexpr int kResultTimeoutMs = 60000;
// A datagram lost on the radio is not waited for in full: the invitation
// goes again this often within the time-out.
constexpr int kInvitationResendMs = 1000;

class Session {
public:
    Session(const UploadRequest& r, const UploadLog& log) : r_(r), log_(log) {}
    bool run();

private:
    bool error(const QString& text)
    {
        log_.line(QStringLiteral("ERROR"), text);
        return false;
    }
    void info(const QString& text) { log_.line(QStringLiteral("INFO"), text); }
    void debug(const QString& text) { log_.line(QStringLiteral("DEBUG"), text); }
    enum class Resend { No, Yes };
    std::optional<QByteArray> ask(const QByteArray& datagram, Resend resend);
    std::optional<QByteArray> invitation();
    bool invite();
    std::optional<QByteArray> authAnswer(const QByteArray& nonce, AuthScheme scheme, PasswordHash hash);
    bool authenticate(const QByteArray& nonce);
    bool send(QTcpSocket& board);
    bool sendBlockByBlock(QTcpSocket& board);
    bool stream(QTcpSocket& board);
    bool boardRefused(const QByteArray& seen);
    bool awaitResult(QTcpSocket& board, QByteArray seen);

    const UploadRequest& r_;
    const UploadLog& log_;
    QUdpSocket udp_;
    QTcpServer server_;
};

// The time-out covers all tries together. With Resend::Yes each wait is cut to 1000 ms, so a
// time-out of 10000 ms sends an unanswered invitation about ten times. nullopt means a failed
// write or silence.
std::optional<QByteArray> Session::ask(const QByteArray& datagram, Resend resend)
{
    const QDeadlineTimer deadline(r_.timeoutMs);
    for (;;) {
        debug(QStringLiteral("Sending: %1").arg(QString::fromLatin1(datagram.trimmed())));
        if (udp_.writeDatagram(datagram, r_.board, r_.boardPort) != datagram.size())
            return std::nullopt;
        const qint64 left = deadline.remainingTime();
        if (udp_.waitForReadyRead(int(resend == Resend::Yes ? std::min<qint64>(left, kInvitationResendMs) : left)))
            break;
        if (deadline.hasExpired())
            return std::nullopt;
    }
    // A board that took the invitation twice expects the answer to its
    // last challenge: of the answers already here, the newest counts.
    QByteArray answer;
    while (udp_.hasPendingDatagrams()) {
        const QNetworkDatagram d = udp_.receiveDatagram(512);
        // Datagrams from other addresses are dropped. toIPv4Address() turns an IPv4-mapped IPv6
        // sender into plain IPv4, which would otherwise not compare equal to the board's address.
        if (QHostAddress(d.senderAddress().toIPv4Address()) == r_.board)
            answer = d.data().trimmed();
    }
    debug(QStringLiteral("Answer: %1").arg(QString::fromLatin1(answer)));
    return answer;
}

std::optional<QByteArray> Session::invitation()
{
    // Command, our TCP port, image size and MD5 in hex, such as "0 40001 2500" and then the
    // digest. serverPort() is 0 unless the server already listens.
    const QByteArray text = QByteArray::number(r_.command) + ' ' + QByteArray::number(server_.serverPort()) +
                            ' ' + QByteArray::number(r_.image.size()) + ' ' + md5(r_.image).toHex() + '\n';
    info(QStringLiteral("Sending invitation to %1").arg(r_.board.toString()));
    return ask(text, Resend::Yes);
}

bool Session::invite()
{
    const auto answer = invitation();
    if (!answer)
        return error(QStringLiteral("No response from the ESP"));
    if (*answer == "OK")
        return true;
    if (answer->startsWith("AUTH "))
        return authenticate(answer->mid(5));
    return error(QStringLiteral("Bad Answer: %1").arg(QString::fromLatin1(*answer)));
}

// Draws a new client nonce for each attempt and sends it beside the response, which the board
// cannot check without it.
std::optional<QByteArray> Session::authAnswer(const QByteArray& nonce, AuthScheme scheme, PasswordHash hash)
{
    const QByteArray cnonce = makeNonce(scheme);
    return ask("200 " + cnonce + ' ' + otaAuthResponse(scheme, r_.password, nonce, cnonce, hash) + '\n', Resend::No);
}

// The nonce itself tells the scheme. For a SHA-256 challenge the password is hashed with SHA-256
// first and, after a refusal, with MD5; md5Password goes straight to MD5 and leaves no second try.
bool Session::authenticate(const QByteArray& nonce)
{
    const AuthScheme scheme = schemeOfNonce(nonce);
    if (scheme == AuthScheme::None)
        return error(QStringLiteral("Bad Answer: unknown challenge"));
    info(scheme == AuthScheme::Md5 ? QStringLiteral("Authenticating (MD5)...")
                                   : QStringLiteral("Authenticating (PBKDF2-HMAC-SHA256)..."));
    const bool md5First = r_.md5Password && scheme == AuthScheme::Sha256;
    auto answer = authAnswer(nonce, scheme, md5First ? PasswordHash::Md5 : PasswordHash::Sha256);
    if (!answer)
        return error(QStringLiteral("No Answer to our Authentication"));
    if (*answer != "OK" && scheme == AuthScheme::Sha256 && !md5First) {
        // Firmware built with an older password setting keeps the MD5 of the
        // password; after a refusal it waits for a new invitation.
        info(QStringLiteral("SHA256 password failed, trying MD5 password hash"));
        const auto again = invitation();
        if (!again)
            return error(QStringLiteral("No response from the ESP"));
        // The second try must use the nonce of the new challenge. A plain OK or another scheme at
        // this point counts as a bad answer.
        if (!again->startsWith("AUTH ") || schemeOfNonce(again->mid(5)) != AuthScheme::Sha256)
            return error(QStringLiteral("Bad Answer: %1").arg(QString::fromLatin1(*again)));
        answer = authAnswer(again->mid(5), scheme, PasswordHash::Md5);
        if (!answer)
            return error(QStringLiteral("No Answer to our Authentication"));
        if (*answer == "OK")
            log_.line(QStringLiteral("WARNING"),
                      QStringLiteral("Board authenticated with the MD5 password hash"));
    }
    if (*answer != "OK")
        return error(QStringLiteral("Authentication Failed"));
    info(QStringLiteral("Authenticating...OK"));
    return true;
}

bool Session::send(QTcpSocket& board)
{
    return r_.blockByBlock ? sendBlockByBlock(board) : stream(board);
}

bool Session::sendBlockByBlock(QTcpSocket& board)
{
    QByteArray seen;
    for (qsizetype offset = 0; offset < r_.image.size(); offset += kChunk) {
        const QByteArray chunk = r_.image.mid(offset, kChunk);
        board.write(chunk);
        while (board.bytesToWrite() > 0)
            if (!board.waitForBytesWritten(r_.timeoutMs))
                return error(QStringLiteral("Error Uploading: connection lost"));
        // An acknowledgement taken in while the block went out is already
        // here: waiting for more would wait for one that never comes.
        if (board.bytesAvailable() == 0 && !board.waitForReadyRead(r_.timeoutMs))
            return error(QStringLiteral("Error Uploading: no acknowledgement"));
        seen = board.readAll();
        if (log_.progress)
            log_.progress(offset + chunk.size(), r_.image.size());
    }
    return awaitResult(board, seen);
}

// The board acknowledges each read with the count of its bytes; those
// counts run together in a stream and are only read to keep the way back
// open. What counts is a refusal among them, or the final verdict.
bool Session::stream(QTcpSocket& board)
{
    board.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kStreamSendBuffer);
    board.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const qint64 total = r_.image.size();
    QByteArray seen;
    qint64 handed = 0;  // to the socket
    qint64 shown = -1;
    while (handed < total || board.bytesToWrite() > 0) {
        // Qt's own buffer is filled only once it is empty: what is in flight
        // is then one block and the system's small buffer.
        if (board.bytesToWrite() == 0) {
            const qsizetype n = std::min<qint64>(kChunk, total - handed);
            board.write(r_.image.constData() + handed, n);
            handed += n;
        }
        const bool wrote = board.waitForBytesWritten(r_.timeoutMs);
        seen = seen.right(kRefusalTail) + board.readAll();
        if (boardRefused(seen))
            return awaitResult(board, seen);
        if (!wrote)
            return error(board.state() == QAbstractSocket::ConnectedState
                             ? QStringLiteral("Error Uploading: no acknowledgement")
                             : QStringLiteral("Error Uploading: connection lost"));
        const qint64 sent = handed - board.bytesToWrite();
        if (log_.progress && (sent / kChunk != shown / kChunk || sent == total)) {
            shown = sent;
            log_.progress(sent, total);
        }
    }
    return awaitResult(board, seen);
}

bool Session::boardRefused(const QByteArray& seen)
{
    return seen.contains("Error");
}

// Searches the bytes already read before waiting, as the verdict may be among them. Bytes
// accumulate, so an "O" and a "K" from separate reads still match. The 60 s limit applies to each
// wait, not to the total.
bool Session::awaitResult(QTcpSocket& board, QByteArray seen)
{
    info(QStringLiteral("Waiting for result..."));
    for (;;) {
        if (seen.contains("OK")) {
            info(QStringLiteral("Result: OK"));
            return true;
        }
        const qsizetype fault = seen.indexOf("Error");
        if (fault >= 0)
            return error(QStringLiteral("Result: %1").arg(QString::fromLatin1(seen.mid(fault).trimmed())));
        if (!board.waitForReadyRead(kResultTimeoutMs))
            return error(QStringLiteral("No Result!"));
        seen += board.readAll();
    }
}

bool Session::run()
{
    // With a hostPort of 0 the system picks the port, which serverPort() then reports.
    if (!server_.listen(r_.host, r_.hostPort))
        return error(QStringLiteral("Listen Failed: %1").arg(server_.errorString()));
    // The board connects back to where the invitation came from.
    if (!udp_.bind(r_.host, 0))
        return error(QStringLiteral("Listen Failed: %1").arg(udp_.errorString()));
    info(QStringLiteral("Starting on %1:%2").arg(r_.host.toString()).arg(server_.serverPort()));
    info(QStringLiteral("Upload size: %1").arg(r_.image.size()));
    if (!invite())
        return false;
    info(QStringLiteral("Waiting for device..."));
    if (!server_.waitForNewConnection(r_.timeoutMs))
        return error(QStringLiteral("No response from device"));
    std::unique_ptr<QTcpSocket> board(server_.nextPendingConnection());
    // The server is the parent of the sockets it hands out; detaching leaves the unique_ptr as the
    // one owner. Closing the server afterwards stops the listening but not this connection.
    board->setParent(nullptr);
    server_.close();
    if (!send(*board))
        return false;
    info(QStringLiteral("Success"));
    return true;
}

}  // namespace

QString boardAddressProblem(const QString& text)
{
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return QStringLiteral("Address %1 refused: not an IPv4 address.").arg(text);
    const quint32 a = address.toIPv4Address();
    if (a == 0)
        return QStringLiteral("Address %1 refused: the unspecified address names no board.").arg(text);
    if (a == 0xFFFFFFFF)
        return QStringLiteral("Address %1 refused: a broadcast address names no single board.").arg(text);
    if (address.isMulticast())
        return QStringLiteral("Address %1 refused: a multicast address names no single board.").arg(text);
    return {};
}

QHostAddress hostAddressToward(const QHostAddress& board)
{
    // Connecting a datagram socket only asks the system for its route.
    QUdpSocket probe;
    // The port number has no influence on the route chosen.
    probe.connectToHost(board, 3232);
    const QHostAddress local = probe.localAddress();
    return local.isNull() || local.protocol() != QAbstractSocket::IPv4Protocol ? QHostAddress(QHostAddress::AnyIPv4)
                                                                               : QHostAddress(local.toIPv4Address());
}

bool upload(const UploadRequest& request, const UploadLog& log)
{
    return Session(request, log).run();
}

}  // namespace sim
