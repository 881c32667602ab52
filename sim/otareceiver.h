#pragma once

#include "boardstate.h"
#include "uploadpace.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <memory>

namespace sim {

// The board's over-the-air receiver. The uploader invites it by UDP
// ("<cmd> <port> <size> <md5>\n"); the board answers each datagram to its
// sender: "OK" or "AUTH <nonce>",
// checks the uploader's "200 <cnonce> <response>\n", connects back by TCP to
// the inviting address, acknowledges every piece it reads with the count of
// its bytes (at the pace set, if any: see UploadPace), and ends with "OK" or
// an "Error: ..." text once it has checked the MD5 and the image. Only peers on this machine
// are served (loopback, or any address where lo is the only interface).
class OtaReceiver : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QHostAddress address;
        quint16 port = 3232;
        AuthScheme auth = AuthScheme::Sha256;
        QByteArray password;
        PasswordHash passwordHash = PasswordHash::Sha256;  // how the firmware stores it (SHA-256 scheme)
        // Each read is acknowledged only once its bytes would have crossed
        // the radio and reached the flash.
        UploadPace pace;
    };
    static constexpr qint64 kMaxImageSize = 0x1E0000;  // the update partition

    explicit OtaReceiver(Settings settings, QObject* parent = nullptr);
    ~OtaReceiver() override;

    bool listen();
    bool isListening() const;
    void stop();

signals:
    void uploadStarted(qint64 size);
    // good: the MD5 matched and the bytes form an intact image of this version.
    void uploadFinished(bool good, const QByteArray& version);

private:
    enum class Phase { Idle, AwaitingAuth, Connecting, Receiving };

    void readDatagrams();
    void handleInvitation(const QByteArray& text, const QHostAddress& from);
    void handleAuthAnswer(const QByteArray& text);
    void reply(const QByteArray& text);
    void connectBack();
    void readImage();
    void acknowledge();
    void sendBack(const QByteArray& bytes);
    void complete();
    void endTransfer(bool good, const QByteArray& version, const QByteArray& answer);
    void abandon();

    Settings settings_;
    QUdpSocket udp_;
    std::unique_ptr<QTcpSocket> tcp_;
    // Network inactivity is real time whatever clock the board keeps.
    QTimer watchdog_;
    Phase phase_ = Phase::Idle;
    QHostAddress client_;  // the inviting address, connected back to
    QHostAddress sender_;  // the datagram being answered
    quint16 senderPort_ = 0;
    quint16 clientTcpPort_ = 0;
    qint64 size_ = 0;
    QByteArray md5Hex_;
    QByteArray nonce_;
    QByteArray image_;
    // The firmware busy with its last read (the radio, a sector's write):
    // it reads nothing meanwhile, and acknowledges the read at the end.
    FlashPacer pacer_;
    QTimer busy_;
    qint64 unacknowledged_ = 0;
    LateActions late_;
};

}  // namespace sim
