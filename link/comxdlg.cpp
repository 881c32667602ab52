#include "comxdlg.h"

#include "answerdispatch.h"
#include "frame.h"
#include "prompter.h"
#include "serialfactory.h"
#include "tcptransport.h"

#include <QFileInfo>
#include <algorithm>

namespace kf {

namespace {
constexpr uint8_t kCommandCode = 'E';
constexpr uint8_t kSubRomVersion = 0x90;
constexpr uint8_t kSubModelName = 0x93;

const char kOpenFailed[] = "がオープン出来ません!!\n\n";
const char kOpenAdvice[] = "  ポート及びパラメータ設定を再確認してください。";
const char kConnectionLost[] = "I/Fボードとの接続が切れました。";
}  // namespace

TTComXDlg::TTComXDlg(QWidget* owner, int32_t serverPort, int32_t serverMode, int32_t hostPort,
                     const QString& hostAddress, int32_t transport, int comNumber, int speedCode,
                     int parityCode, LogPane* logMemo, const QString& iniPath)
    : FLogMemo(logMemo), FTransport(transport), IniPath(iniPath), owner_(owner)
{
    LoadComDebug();
    if (FTransport == kTransportSerial) {
        CommX1.comNumber = comNumber;
        CommX1.baudRate = baudRateForSpeedCode(speedCode);
        CommX1.parity = parityForCode(parityCode);
    }
    FServerMode = serverMode;
    FServerPort = serverPort;
    FHostPort = hostPort;
    FHostAddress = hostAddress;
    FLinkUp = 0;

    if (FTransport == kTransportNone)
        return;
    if (FTransport == kTransportTcp) {
        // The connection completes later through the transport's events.
        attach(makeTcpTransport());
        transport_->open();
        return;
    }
    OpenLink();
}

TTComXDlg::~TTComXDlg()
{
    if (transport_) {
        transport_->disconnect(this);
        transport_->close();
    }
}

bool TTComXDlg::IsLinkOpen() const
{
    if (FTransport == kTransportTcp)
        return FLinkUp != 0;
    return FTransport == kTransportSerial && transport_ && transport_->isOpen();
}

QString TTComXDlg::portName() const
{
    return QStringLiteral("COM%1").arg(CommX1.comNumber);
}

void TTComXDlg::OpenLink()
{
    restartLink(std::nullopt);
}

void TTComXDlg::ReopenLink(uint8_t comNumber)
{
    restartLink(comNumber);
}

bool TTComXDlg::ReopenLostLine()
{
    closeChannel();
    clearReceive();
    if (FTransport == kTransportSerial)
        openSerial(false);
    return IsLinkOpen();
}

void TTComXDlg::restartLink(std::optional<int> comNumber)
{
    closeChannel();
    clearReceive();
    if (FTransport == kTransportTcp) {
        openTcp();
    } else if (FTransport == kTransportSerial) {
        if (comNumber)
            CommX1.comNumber = *comNumber;
        openSerial();
    }
}

void TTComXDlg::closeChannel()
{
    if (FTransport == kTransportTcp) {
        if (FLinkUp != 0 && transport_) {
            transport_->close();
            WaitSocketState(0);
        }
    } else if (FTransport == kTransportSerial) {
        if (transport_ && transport_->isOpen())
            transport_->close();
        FLinkUp = 0;
    }
}

void TTComXDlg::openTcp()
{
    // Port and address as they are now, as at creation.
    attach(makeTcpTransport());
    transport_->open();
    WaitSocketState(1);
}

std::unique_ptr<Transport> TTComXDlg::makeTcpTransport() const
{
    if (FServerMode != 0)
        return std::make_unique<TcpServerTransport>(static_cast<quint16>(FServerPort));
    return std::make_unique<TcpClientTransport>(FHostAddress, static_cast<quint16>(FHostPort));
}

void TTComXDlg::openSerial(bool tellFailure)
{
    // After a pull the device comes back as a new one (on Linux perhaps on
    // another device path under the same COM number): it is looked up again.
    if (!transport_ || transportCom_ != CommX1.comNumber || FLinkLost != 0) {
        attach(createSerialTransport(CommX1.comNumber, QFileInfo(IniPath).absolutePath()));
        transportCom_ = transport_ ? std::optional<int>(CommX1.comNumber) : std::nullopt;
    }
    if (transport_) {
        transport_->setLineSettings(CommX1);
        if (transport_->open()) {
            FLinkUp = 1;
            FLinkLost = 0;
            return;
        }
    }
    FLinkUp = 0;
    if (tellFailure)
        showMessage(owner_, portName() + QString::fromUtf8(kOpenFailed) + QString::fromUtf8(kOpenAdvice),
                    QString(), MsgIcon::Error);
}

void TTComXDlg::attach(std::unique_ptr<Transport> t)
{
    if (transport_) {
        transport_->disconnect(this);
        transport_->close();
    }
    transport_ = std::move(t);
    if (!transport_)
        return;
    connect(transport_.get(), &Transport::received, this, &TTComXDlg::storeReceived);
    connect(transport_.get(), &Transport::eventLog, this, [this](const QString& text) { AddLog(text); });
    connect(transport_.get(), &Transport::errorOccurred, this, [this](const QString& text) { AddLog(text); });
    connect(transport_.get(), &Transport::connected, this, &TTComXDlg::onPeerConnected);
    connect(transport_.get(), &Transport::disconnected, this, &TTComXDlg::onPeerDisconnected);
}

void TTComXDlg::clearReceive()
{
    FRx.clear();
    FAsm.reset();
    ++receiveResets_;
}

void TTComXDlg::storeReceived(const QByteArray& bytes)
{
    FRx.store(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<int>(bytes.size()));
    // An answer is taken as soon as it is here rather than at the next tick of
    // the owner's receive timer, which stays as the fallback: a pass running
    // (a box it opened) turns this one away, and the tick serves the bytes.
    // Queued, so the pass never runs inside the transport's own signal.
    if (arrivalPassQueued_)
        return;
    arrivalPassQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            arrivalPassQueued_ = false;
            // As the timer does: a closed serial line's bytes wait for its reopening.
            if (FTransport == kTransportSerial && !IsLinkOpen())
                return;
            if (FRx.pending() > 0)  // an empty pass would count down a partial frame's idle time
                ProcessReceived();
        },
        Qt::QueuedConnection);
}

void TTComXDlg::onPeerConnected()
{
    if (FTransport != kTransportTcp)
        return;
    if (isTcpClient())
        clearReceive();
    FLinkUp = 1;
}

void TTComXDlg::onPeerDisconnected()
{
    if (FTransport == kTransportSerial) {
        onSerialLost();
        return;
    }
    if (FTransport != kTransportTcp)
        return;
    if (isTcpClient())
        clearReceive();
    FLinkUp = 0;
}

// The serial device went away: said once, in the log the user reads, and
// every wait from now on fails at once instead of running to its time-out.
void TTComXDlg::onSerialLost()
{
    if (FLinkLost)
        return;
    FLinkLost = 1;
    FLinkUp = 0;
    if (transport_ && transport_->isOpen())
        transport_->close();
    AddLog(QString::fromUtf8(kConnectionLost) + QStringLiteral("(") + portName() + QStringLiteral(")"), true);
}

bool TTComXDlg::WaitSocketState(int32_t wanted)
{
    appClock().pumpEvents(Millis(0));
    TickTimeout(0, static_cast<uint32_t>(kSocketStateTimeout.count()));
    for (;;) {
        pumpUntilDeadline(kSocketStateTimeout);
        if (FLinkUp == wanted)
            return true;
        if (runStopping() || TickTimeout(1, static_cast<uint32_t>(kSocketStateTimeout.count())))
            return false;
    }
}

int TTComXDlg::SendFrame(const uint8_t* bytes, int count)
{
    FAnswerCode = 0;
    // The answer store's code byte is cleared too: a wait that another
    // report ends must not take the previous command's ACK for this one's.
    FAnswer[2] = 0;
    const QByteArray data(reinterpret_cast<const char*>(bytes), count);
    lastSent_ = data;
    awaitedKey_ = answerKeyOfCommand(std::span<const uint8_t>(bytes, size_t(std::max(count, 0))));
    if (FTransport == kTransportNone)
        return 0;
    if (FTransport == kTransportTcp) {
        if (FLinkUp == 0 || !transport_)
            return 0;
        const qint64 sent = transport_->write(data);
        return sent < 0 ? 0 : static_cast<int>(sent);
    }
    if (!transport_ || !transport_->isOpen())
        return 1;
    const qint64 written = transport_->write(data);
    return written < 0 ? 0 : static_cast<int>(written);
}

int TTComXDlg::SendFrame(const QByteArray& frame)
{
    return SendFrame(reinterpret_cast<const uint8_t*>(frame.constData()), static_cast<int>(frame.size()));
}

void TTComXDlg::AddLog(const QString& text, bool force)
{
    addLogLine(FLogMemo, FLogEnabled != 0, text, force);
}

QByteArray TTComXDlg::BuildCommand(const QByteArray& data) const
{
    return buildFrame(FIdNo, kCommandCode, data);
}

void TTComXDlg::SendRomVersionQuery()
{
    const QByteArray frame = BuildCommand(QByteArray(1, char(kSubRomVersion)));
    if (FLogEnabled)
        AddLog(hexDump(frame));
    SendFrame(frame);
}

void TTComXDlg::SendModelNameQuery()
{
    const QByteArray frame = BuildCommand(QByteArray(1, char(kSubModelName)));
    if (FLogEnabled) {
        AddLog(QStringLiteral("機種名（ModelName）の取得"));
        AddLog(hexDump(frame));
    }
    SendFrame(frame);
}

}  // namespace kf
