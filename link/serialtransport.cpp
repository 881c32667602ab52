#include "serialtransport.h"

#include "modemlines.h"

#include <QStringList>
#include <array>

namespace kf {

namespace {
// One receive event never hands over more than this, so a delivery always
// fits the link's receive ring.
constexpr qint64 kMaxReadChunk = 4096;

QSerialPort::Parity toQt(LineParity p)
{
    switch (p) {
    case LineParity::Odd: return QSerialPort::OddParity;
    case LineParity::Even: return QSerialPort::EvenParity;
    case LineParity::Mark: return QSerialPort::MarkParity;
    case LineParity::Space: return QSerialPort::SpaceParity;
    case LineParity::None: break;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits toQt(LineStopBits s)
{
    switch (s) {
    case LineStopBits::OneAndHalf: return QSerialPort::OneAndHalfStop;
    case LineStopBits::Two: return QSerialPort::TwoStop;
    case LineStopBits::One: break;
    }
    return QSerialPort::OneStop;
}

QSerialPort::FlowControl toQt(LineFlow f)
{
    switch (f) {
    case LineFlow::Hardware: return QSerialPort::HardwareControl;
    case LineFlow::Software: return QSerialPort::SoftwareControl;
    case LineFlow::None: break;
    }
    return QSerialPort::NoFlowControl;
}
}  // namespace

QString comErrorText(unsigned errors)
{
    static const std::array<const char*, 8> names = {"Frame", "Parity", "Overrun", "Break",
                                                     "IO",    "Mode",   "RxOver",  "TxFull"};
    QStringList present;
    for (size_t i = 0; i < names.size(); ++i)
        if (errors & (1u << i))
            present << QString::fromLatin1(names[i]);
    if (present.isEmpty())
        return QStringLiteral("<Ok>");
    return QStringLiteral("<ComError:") + present.join(QLatin1Char(',')) + QLatin1Char('>');
}

unsigned comErrorsOf(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
    case QSerialPort::UnknownError:
        return ComIO;
    case QSerialPort::UnsupportedOperationError:
        return ComMode;
    default:
        return 0;
    }
}

SerialTransport::SerialTransport(const QString& devicePath, QObject* parent) : Transport(parent)
{
    port_.setPortName(devicePath);
    connect(&port_, &QSerialPort::readyRead, this, &SerialTransport::readAvailable);
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialTransport::onError);
}

bool SerialTransport::open()
{
    if (port_.isOpen())
        port_.close();
    if (!port_.open(QIODevice::ReadWrite))
        return false;
    applySettings();
    return true;
}

void SerialTransport::applySettings()
{
    // Results ignored on purpose (see the class comment), and so are the
    // error events they raise: they are no line errors.
    configuring_ = true;
    port_.setBaudRate(settings_.baudRate);
    port_.setDataBits(static_cast<QSerialPort::DataBits>(settings_.dataBits));
    port_.setParity(toQt(settings_.parity));
    port_.setStopBits(toQt(settings_.stopBits));
    port_.setFlowControl(toQt(settings_.flow));
    dropModemLines();
    port_.clearError();
    configuring_ = false;
}

// Opening a serial device asserts DTR and RTS. Dropping DTR first would
// leave RTS alone asserted for a moment, which resets a board with the
// usual auto-reset wiring: both go in one request, or RTS first. Under
// hardware flow control RTS belongs to the driver.
void SerialTransport::dropModemLines()
{
    const bool ownRts = settings_.flow != LineFlow::Hardware;
    if (clearModemLines(qintptr(port_.handle()), ownRts ? ModemDtr | ModemRts : ModemDtr))
        return;
    if (ownRts)
        port_.setRequestToSend(false);
    port_.setDataTerminalReady(false);
}

void SerialTransport::close()
{
    if (port_.isOpen())
        port_.close();
}

qint64 SerialTransport::write(const QByteArray& bytes)
{
    if (!port_.isOpen())
        return -1;
    return port_.write(bytes);
}

// Reads until the port's buffer is empty. A read that finds it empty asks the
// driver again (Qt starts a new read on it), which is what brings in bytes a
// driver never announced.
void SerialTransport::readAvailable()
{
    for (;;) {
        const QByteArray chunk = port_.read(kMaxReadChunk);
        if (chunk.isEmpty())
            return;
        emit received(chunk);
    }
}

void SerialTransport::pollReceived()
{
    if (port_.isOpen())
        readAvailable();
}

bool deviceGone(QSerialPort::SerialPortError error)
{
    return error == QSerialPort::ReadError || error == QSerialPort::WriteError || error == QSerialPort::ResourceError;
}

void SerialTransport::onError(QSerialPort::SerialPortError error)
{
    if (configuring_)
        return;
    if (deviceGone(error)) {
        // A vanished device (cable pulled, the far end of a pseudo-terminal
        // closed) fails every read and write again at once: Qt signals that
        // some 185,000 times a second. The port is closed on the first one.
        if (!port_.isOpen())
            return;
        // Not errorString(): after a read that only saw the end of the line
        // it holds whatever errno an earlier call left.
        port_.close();
        const char* kind = error == QSerialPort::ReadError    ? "read error"
                           : error == QSerialPort::WriteError ? "write error"
                                                              : "device gone";
        emit eventLog(comErrorText(comErrorsOf(error)) + QLatin1Char(' ') + port_.portName() + QStringLiteral(": ") +
                      QString::fromLatin1(kind));
        emit disconnected();
        return;
    }
    if (const unsigned errors = comErrorsOf(error))
        emit errorOccurred(comErrorText(errors));
}

}  // namespace kf
