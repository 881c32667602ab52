/*
 * Carries the board's bytes over TCP in two roles that turn socket events into the Transport
 * signals. The client dials one address and, after a socket error other than a close by the peer,
 * queues an abort and a timed new attempt. The server keeps accepted sockets in order of arrival:
 * bytes from each go out through the same received(), while write() serves the newest. Both limit
 * what one event reads and post a further read for the rest.
 */
#include "tcptransport.h"

#include <algorithm>
#include <functional>

namespace kf {

namespace {
// Reads what one receive event may take; when more is waiting, another event
// is queued for it, as a socket reports data it still holds.
QByteArray readLimited(QTcpSocket& socket, qint64 limit, QObject* context, std::function<void()> again)
{
    const QByteArray bytes = socket.read(limit);
    // Qt announces newly arrived bytes, not those left in its buffer, so the remainder needs an
    // event of its own. With a limit of 256, 600 buffered bytes go out as 256, 256 and 88.
    if (socket.bytesAvailable() > 0)
        QMetaObject::invokeMethod(context, std::move(again), Qt::QueuedConnection);
    return bytes;
}
}  // namespace

QHostAddress parseHostAddress(const QString& text)
{
    const QString t = text.trimmed();
    bool isNumber = false;
    // The first octet is the highest byte of the number: 3232235521 gives 192.168.0.1.
    const quint32 value = t.toUInt(&isNumber, 10);
    if (isNumber)
        return QHostAddress(value);
    QHostAddress address;
    if (!address.setAddress(t) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return {};
    return address;
}

// ---- client ----

TcpClientTransport::TcpClientTransport(const QString& hostAddress, quint16 port, QObject* parent)
    : Transport(parent), address_(parseHostAddress(hostAddress)), port_(port)
{
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        emit eventLog(QStringLiteral("ClientSocket1Connect00"));
        emit connected();
    });
    connect(&socket_, &QTcpSocket::disconnected, this, [this] {
        emit eventLog(QStringLiteral("ClientSocket1Disconnect00"));
        emit disconnected();
    });
    connect(&socket_, &QTcpSocket::readyRead, this, &TcpClientTransport::readEvent);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &TcpClientTransport::onError);
}

TcpClientTransport::~TcpClientTransport()
{
    // Cut first, since abort() on a connected socket emits disconnected() and would run the
    // handlers while this object is being destroyed.
    socket_.disconnect(this);
    socket_.abort();
}

bool TcpClientTransport::open()
{
    connectNow();
    return true;
}

void TcpClientTransport::connectNow()
{
    // A retry still pending would fire later and abort the attempt started here.
    if (retry_)
        retry_->stop();
    socket_.abort();
    socket_.connectToHost(address_, port_);
}

void TcpClientTransport::close()
{
    if (retry_)
        retry_->stop();
    socket_.abort();
}

qint64 TcpClientTransport::write(const QByteArray& bytes)
{
    if (!isOpen())
        return -1;
    return socket_.write(bytes);
}

void TcpClientTransport::readEvent()
{
    const QByteArray bytes = readLimited(socket_, kMaxReadPerEvent, this, [this] { readEvent(); });
    if (!bytes.isEmpty())
        emit received(bytes);
}

void TcpClientTransport::onError(QAbstractSocket::SocketError error)
{
    // A peer that closes the connection is a disconnect, not an error.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    emit eventLog(QStringLiteral("ClientSocket1Error"));
    // Handled here: close the failed socket and start connecting again.
    if (!retry_)
        retry_ = appClock().createTimer([this] { connectNow(); });
    // Queued so that the socket has returned from reporting its error before it is aborted. retry_
    // is already set at this point, so the lambda uses it unchecked.
    QMetaObject::invokeMethod(this, [this] {
        socket_.abort();
        retry_->start(kRetryDelay);
    }, Qt::QueuedConnection);
}

// ---- server ----

TcpServerTransport::TcpServerTransport(quint16 port, QObject* parent) : Transport(parent), port_(port)
{
    connect(&server_, &QTcpServer::newConnection, this, &TcpServerTransport::acceptPeers);
}

TcpServerTransport::~TcpServerTransport()
{
    for (const auto& p : peers_)
        if (p) {
            // Without this, abort() would lead into onPeerGone(), which erases from peers_ while
            // this loop walks it.
            p->disconnect(this);
            p->abort();
            delete p.data();
        }
}

bool TcpServerTransport::open()
{
    if (server_.isListening())
        return true;
    if (!server_.listen(QHostAddress::Any, port_))
        return false;
    emit eventLog(QStringLiteral("ServerSocket1Listen"));
    return true;
}

void TcpServerTransport::close()
{
    server_.close();
    // A copy, because abort() reports synchronously and onPeerGone() then erases from peers_.
    // Closing the listener leaves accepted sockets open, hence the aborts.
    const auto peers = peers_;
    for (const auto& p : peers)
        if (p)
            p->abort();  // each reports its disconnect
}

qint64 TcpServerTransport::write(const QByteArray& bytes)
{
    // Erasing keeps the order of arrival, so when the newest of three peers leaves, writes go to
    // the second.
    if (peers_.empty() || !peers_.back())
        return -1;
    return peers_.back()->write(bytes);
}

void TcpServerTransport::acceptPeers()
{
    while (QTcpSocket* peer = server_.nextPendingConnection()) {
        peer->setParent(this);
        peers_.emplace_back(peer);
        connect(peer, &QTcpSocket::readyRead, this, [this, peer] { readEvent(peer); });
        connect(peer, &QTcpSocket::disconnected, this, [this, peer] { onPeerGone(peer); });
        emit eventLog(QStringLiteral("ServerSocket1ClientConnect"));
        emit eventLog(QStringLiteral("ActiveConnections: %1").arg(activeConnections()));
        emit connected();
    }
}

void TcpServerTransport::readEvent(QTcpSocket* peer)
{
    emit eventLog(QStringLiteral("ServerSocket1ClientRead"));
    QPointer<QTcpSocket> guard(peer);
    const QByteArray bytes = readLimited(*peer, kMaxReadPerEvent, peer, [this, guard] {
        if (guard)
            readEvent(guard);
    });
    if (!bytes.isEmpty())
        emit received(bytes);
}

void TcpServerTransport::onPeerGone(QTcpSocket* peer)
{
    std::erase_if(peers_, [peer](const QPointer<QTcpSocket>& p) { return p.isNull() || p == peer; });
    peer->disconnect(this);
    // Not deleted at once: this runs inside a signal of that very socket.
    peer->deleteLater();
    emit eventLog(QStringLiteral("ServerSocket1ClientDisconnect"));
    emit disconnected();
}

}  // namespace kf
