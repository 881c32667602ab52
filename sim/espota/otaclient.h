#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <functional>

namespace sim {

// The uploader's side of the update protocol, blocking with time-outs (it
// runs as its own process).
struct UploadRequest {
    QHostAddress board;
    quint16 boardPort = 3232;
    QHostAddress host;       // where the board connects back; the invitation leaves from it too
    quint16 hostPort = 0;    // 0: any free port
    QByteArray password;
    bool md5Password = false;  // the board keeps the MD5 of the password: no SHA-256 try first
    QByteArray image;
    int command = 0;         // 0 firmware, 100 file system
    int timeoutMs = 10000;   // for each answer of the board
    // Each 1024-byte block only after the board's acknowledgement of the one
    // before, as the public uploader sends: for a board that cannot take a
    // stream. Otherwise the image streams with a bounded amount in flight.
    bool blockByBlock = false;
};

// Why `text` cannot be a board's address (one line for the log); empty when
// it can: any unicast IPv4 address.
QString boardAddressProblem(const QString& text);

// The PC's own address on the way to `board` (where the board's connection
// back arrives); the any-address when the system knows no way there. Sends
// nothing.
QHostAddress hostAddressToward(const QHostAddress& board);

struct UploadLog {
    std::function<void(const QString& level, const QString& message)> line;
    std::function<void(qint64 sent, qint64 total)> progress;
};

// true once the board has answered "OK" to the whole image.
bool upload(const UploadRequest& request, const UploadLog& log);

}  // namespace sim
