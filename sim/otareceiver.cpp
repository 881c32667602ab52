#include "otareceiver.h"

#include "digest.h"
#include "espimage.h"
#include "isolatednetwork.h"
#include "otaauth.h"

#include <QNetworkDatagram>
#include <QPointer>

namespace sim {

namespace {
constexpr int kInactivityMs = 10000;
constexpr int kFlashCommand = 0;
constexpr QByteArrayView kAuthCommand = "200";
}  // namespace

OtaReceiver::OtaReceiver(Settings settings, QObject* parent) : QObject(parent), settings_(std::move(settings))
{
    watchdog_.setSingleShot(true);
    connect(&watchdog_, &QTimer::timeout, this, &OtaReceiver::abandon);
    busy_.setSingleShot(true);
    busy_.setTimerType(Qt::PreciseTimer);
    connect(&busy_, &QTimer::timeout, this, [this] {
        acknowledge();
        readImage();  // what the network stack took meanwhile
    });
    late_.setDelay(settings_.pace.answerDelay);
    connect(&udp_, &QUdpSocket::readyRead, this, &OtaReceiver::readDatagrams);
}

OtaReceiver::~OtaReceiver() = default;

bool OtaReceiver::listen()
{
    if (!addressStaysHere(settings_.address))
        return false;
    return udp_.bind(settings_.address, settings_.port);
}

bool OtaReceiver::isListening() const
{
    return udp_.state() == QAbstractSocket::BoundState;
}

void OtaReceiver::stop()
{
    watchdog_.stop();
    busy_.stop();
    late_.clear();
    udp_.close();
    if (tcp_) {
        tcp_->disconnect(this);
        tcp_->abort();
        tcp_.release()->deleteLater();
    }
    phase_ = Phase::Idle;
}

void OtaReceiver::readDatagrams()
{
    while (udp_.hasPendingDatagrams()) {
        const QNetworkDatagram d = udp_.receiveDatagram(512);
        if (!addressStaysHere(d.senderAddress()))
            continue;
        const QByteArray text = d.data().trimmed();
        // Every answer goes to the datagram's own sender, as the firmware
        // does: the public uploader sends its authentication from a new socket.
        sender_ = d.senderAddress();
        senderPort_ = static_cast<quint16>(d.senderPort());
        if (phase_ == Phase::AwaitingAuth && text.startsWith(kAuthCommand))
            handleAuthAnswer(text);
        else if (phase_ == Phase::Idle || phase_ == Phase::AwaitingAuth)
            handleInvitation(text, d.senderAddress());
    }
}

void OtaReceiver::handleInvitation(const QByteArray& text, const QHostAddress& from)
{
    const QList<QByteArray> f = text.split(' ');
    bool cmdOk = false, portOk = false, sizeOk = false;
    const int cmd = f.value(0).toInt(&cmdOk);
    const uint port = f.value(1).toUInt(&portOk);
    const qint64 size = f.value(2).toLongLong(&sizeOk);
    if (f.size() != 4 || !cmdOk || !portOk || !sizeOk || cmd != kFlashCommand || port == 0 || port > 0xFFFF ||
        f[3].size() != 32)
        return;  // not an invitation this firmware understands
    client_ = from;
    clientTcpPort_ = static_cast<quint16>(port);
    md5Hex_ = f[3].toLower();
    size_ = size;
    if (size <= 0 || size > kMaxImageSize) {
        reply("ERR: image does not fit the update partition");
        phase_ = Phase::Idle;
        return;
    }
    if (settings_.auth == AuthScheme::None) {
        reply("OK");
        connectBack();
        return;
    }
    nonce_ = makeNonce(settings_.auth);
    phase_ = Phase::AwaitingAuth;
    watchdog_.start(kInactivityMs);
    reply("AUTH " + nonce_);
}

void OtaReceiver::handleAuthAnswer(const QByteArray& text)
{
    const QList<QByteArray> f = text.split(' ');
    const bool good = f.size() == 3 && f[2] == otaAuthResponse(settings_.auth, settings_.password, nonce_,
                                                               f[1], settings_.passwordHash);
    if (!good) {
        watchdog_.stop();
        phase_ = Phase::Idle;
        reply("Authentication Failed");
        return;
    }
    reply("OK");
    connectBack();
}

void OtaReceiver::reply(const QByteArray& text)
{
    late_.run([this, text, to = sender_, port = senderPort_] { udp_.writeDatagram(text, to, port); });
}

void OtaReceiver::sendBack(const QByteArray& bytes)
{
    late_.run([socket = QPointer<QTcpSocket>(tcp_.get()), bytes] {
        if (socket)
            socket->write(bytes);
    });
}

void OtaReceiver::connectBack()
{
    phase_ = Phase::Connecting;
    image_.clear();
    unacknowledged_ = 0;
    pacer_ = FlashPacer(settings_.pace);
    tcp_ = std::make_unique<QTcpSocket>();
    connect(tcp_.get(), &QTcpSocket::connected, this, [this] {
        // The acknowledgements and the verdict are small writes back to back:
        // held for the uploader's delayed ACK (Nagle), the verdict would come
        // tens of milliseconds late.
        tcp_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        phase_ = Phase::Receiving;
        watchdog_.start(kInactivityMs);
        emit uploadStarted(size_);
    });
    connect(tcp_.get(), &QTcpSocket::readyRead, this, &OtaReceiver::readImage);
    connect(tcp_.get(), &QTcpSocket::disconnected, this, &OtaReceiver::abandon);
    connect(tcp_.get(), &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError)
            abandon();
    });
    // From the board's own address, as a board on its access point would.
    tcp_->bind(settings_.address);
    if (const int window = receiveWindowOf(settings_.pace); window > 0) {
        // The network stack takes bytes while the firmware writes flash, up
        // to its window; beyond it the uploader must wait.
        receiveInSmallWindow(*tcp_);
        tcp_->setReadBufferSize(window);
    }
    tcp_->connectToHost(client_, clientTcpPort_);
    watchdog_.start(kInactivityMs);
}

// The firmware's loop: a read when it is not busy, acknowledged once the
// board is done with it.
void OtaReceiver::readImage()
{
    while (phase_ == Phase::Receiving && tcp_ && !busy_.isActive()) {
        const QByteArray piece = tcp_->read(pacer_.readSize(tcp_->bytesAvailable()));
        if (piece.isEmpty())
            return;
        watchdog_.start(kInactivityMs);
        if (image_.size() + piece.size() > size_) {
            endTransfer(false, {}, "Error: more data than announced");
            return;
        }
        image_ += piece;
        unacknowledged_ = piece.size();
        const Millis busy = pacer_.busyAfter(piece.size(), image_.size() == size_);
        if (busy.count() > 0) {
            busy_.start(busy);
            return;
        }
        acknowledge();
    }
}

void OtaReceiver::acknowledge()
{
    if (phase_ != Phase::Receiving || !tcp_ || unacknowledged_ == 0)
        return;
    sendBack(QByteArray::number(unacknowledged_));
    unacknowledged_ = 0;
    if (image_.size() == size_)
        complete();
}

void OtaReceiver::complete()
{
    if (md5(image_).toHex() != md5Hex_) {
        endTransfer(false, {}, "Error: MD5 mismatch");
        return;
    }
    QString why;
    const auto info = parseEspImage(image_, &why);
    if (!info) {
        endTransfer(false, {}, "Error: invalid image: " + why.toLatin1());
        return;
    }
    endTransfer(true, info->version, "OK");
}

void OtaReceiver::endTransfer(bool good, const QByteArray& version, const QByteArray& answer)
{
    watchdog_.stop();
    busy_.stop();
    unacknowledged_ = 0;
    phase_ = Phase::Idle;
    image_.clear();
    if (tcp_) {
        tcp_->disconnect(this);
        QTcpSocket* socket = tcp_.release();
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The answer goes the way the acknowledgements went, after them.
        late_.run([socket = QPointer<QTcpSocket>(socket), answer] {
            if (!socket)
                return;
            socket->write(answer);
            socket->disconnectFromHost();  // after the answer has gone out
            if (socket->state() == QAbstractSocket::UnconnectedState)
                socket->deleteLater();
        });
    }
    emit uploadFinished(good, version);
}

// The uploader went away or fell silent: a transfer that had begun failed.
void OtaReceiver::abandon()
{
    if (phase_ == Phase::Receiving && tcp_ && tcp_->bytesAvailable() > 0 &&
        image_.size() + tcp_->bytesAvailable() <= size_)
        image_ += tcp_->readAll();  // the last piece may come together with the close
    if (phase_ == Phase::Receiving && image_.size() == size_) {
        complete();  // whole, though the board was still busy with it
        return;
    }
    if (phase_ == Phase::Idle)
        return;
    if (phase_ == Phase::Receiving) {
        endTransfer(false, {}, "Error: transfer interrupted");
        return;
    }
    watchdog_.stop();
    phase_ = Phase::Idle;
    if (tcp_) {
        tcp_->disconnect(this);
        tcp_->abort();
        tcp_.release()->deleteLater();
    }
}

}  // namespace sim
