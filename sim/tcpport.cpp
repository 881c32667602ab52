#include "tcpport.h"

namespace sim {

TcpPort::TcpPort(QHostAddress address, quint16 port, QObject* parent)
    : kf::Transport(parent), address_(std::move(address)), port_(port)
{
    connect(&server_, &QTcpServer::newConnection, this, &TcpPort::acceptPeer);
}

TcpPort::~TcpPort()
{
    // The server takes its sockets with it, and a dying socket still reports
    // its disconnection: to nobody, by then.
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>())
        socket->disconnect(this);
}

bool TcpPort::open()
{
    if (server_.isListening())
        return true;
    return address_.isLoopback() && server_.listen(address_, port_);
}

void TcpPort::close()
{
    server_.close();
    if (peer_)
        peer_->abort();
}

qint64 TcpPort::write(const QByteArray& bytes)
{
    return peer_ ? peer_->write(bytes) : -1;
}

void TcpPort::acceptPeer()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (peer_)
            peer_->abort();  // one line to the board: the newest peer has it
        peer_ = socket;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            const QByteArray bytes = socket->readAll();
            if (socket == peer_ && !bytes.isEmpty())
                emit received(bytes);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket == peer_)
                emit disconnected();
            socket->deleteLater();
        });
        emit connected();
    }
}

}  // namespace sim
