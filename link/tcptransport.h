#pragma once

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <vector>

#include "clock.h"
#include "transport.h"

namespace kf {

// The remote address of the client role: a dotted IPv4 address, or the same
// address as one unsigned decimal number (the form the board's parameters
// are stored in). Anything else gives a null address.
QHostAddress parseHostAddress(const QString& text);

// TCP client role. open() only starts connecting; connected() follows. On a
// socket error the socket is closed and connecting starts again.
class TcpClientTransport final : public Transport {
    Q_OBJECT
public:
    TcpClientTransport(const QString& hostAddress, quint16 port, QObject* parent = nullptr);
    ~TcpClientTransport() override;

    // Bytes one receive event hands over at most.
    static constexpr qint64 kMaxReadPerEvent = 1024;
    // Pause before connecting again after an error, so a refused connection
    // does not turn into a busy loop.
    static constexpr Millis kRetryDelay{500};

    bool open() override;
    void close() override;
    bool isOpen() const override { return socket_.state() == QAbstractSocket::ConnectedState; }
    qint64 write(const QByteArray& bytes) override;

private:
    void readEvent();
    void onError(QAbstractSocket::SocketError error);
    void connectNow();

    QTcpSocket socket_;
    QHostAddress address_;
    quint16 port_;
    std::unique_ptr<ClockTimer> retry_;
};

// TCP server role: listens on a port; frames go to the peer that connected
// last.
class TcpServerTransport final : public Transport {
    Q_OBJECT
public:
    explicit TcpServerTransport(quint16 port, QObject* parent = nullptr);
    ~TcpServerTransport() override;

    static constexpr qint64 kMaxReadPerEvent = 256;

    bool open() override;
    void close() override;
    bool isOpen() const override { return server_.isListening(); }
    qint64 write(const QByteArray& bytes) override;

    int activeConnections() const { return static_cast<int>(peers_.size()); }

private:
    void acceptPeers();
    void readEvent(QTcpSocket* peer);
    void onPeerGone(QTcpSocket* peer);

    QTcpServer server_;
    quint16 port_;
    std::vector<QPointer<QTcpSocket>> peers_;
};

}  // namespace kf
