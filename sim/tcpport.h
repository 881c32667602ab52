#pragma once

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <transport.h>

namespace sim {

// The board's network side for the program's TCP transport: listens on a
// loopback address and talks to the latest peer that connected.
class TcpPort final : public kf::Transport {
    Q_OBJECT
public:
    TcpPort(QHostAddress address, quint16 port, QObject* parent = nullptr);
    ~TcpPort() override;

    bool open() override;
    void close() override;
    bool isOpen() const override { return server_.isListening(); }
    qint64 write(const QByteArray& bytes) override;

    quint16 port() const { return server_.serverPort(); }

private:
    void acceptPeer();

    QHostAddress address_;
    quint16 port_;
    QTcpServer server_;
    QPointer<QTcpSocket> peer_;
};

}  // namespace sim
