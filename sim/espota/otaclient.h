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
    QHostAddress host;       // where the board connects back
    quint16 hostPort = 0;    // 0: any free port
    QByteArray password;
    QByteArray image;
    int command = 0;         // 0 firmware, 100 file system
    int timeoutMs = 10000;
};

struct UploadLog {
    std::function<void(const QString& level, const QString& message)> line;
    std::function<void(qint64 sent, qint64 total)> progress;
};

// true once the board has answered "OK" to the whole image.
bool upload(const UploadRequest& request, const UploadLog& log);

}  // namespace sim
