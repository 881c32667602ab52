#pragma once

#include <QSerialPort>

#include "transport.h"

namespace kf {

// Line and driver error conditions, in the order their names are logged.
enum ComErrorFlag : unsigned {
    ComFrame = 1u << 0,
    ComParity = 1u << 1,
    ComOverrun = 1u << 2,
    ComBreak = 1u << 3,
    ComIO = 1u << 4,
    ComMode = 1u << 5,
    ComRxOver = 1u << 6,
    ComTxFull = 1u << 7,
};

// "<ComError:Frame,IO>" for a set of ComErrorFlag bits, "<Ok>" for none.
QString comErrorText(unsigned errors);

// The conditions a serial driver error stands for; 0 for errors that are not
// line errors (no error, open failures, time-outs).
unsigned comErrorsOf(QSerialPort::SerialPortError error);

// Whether a driver error means the device itself is gone (read, write or
// resource errors), rather than one bad transfer.
bool deviceGone(QSerialPort::SerialPortError error);

// A real serial port. Parity, flow control and the modem lines are set after
// the device is open and their failure is ignored: a pseudo-terminal accepts
// the bytes but has no parity, and that must not stop the link. A device
// that vanishes is closed on its first error and reported once, with
// eventLog (the system's reason) and disconnected().
class SerialTransport final : public Transport {
    Q_OBJECT
public:
    explicit SerialTransport(const QString& devicePath, QObject* parent = nullptr);

    bool open() override;
    void close() override;
    bool isOpen() const override { return port_.isOpen(); }
    qint64 write(const QByteArray& bytes) override;
    void pollReceived() override;
    void setLineSettings(const LineSettings& settings) override { settings_ = settings; }

private:
    void applySettings();
    void dropModemLines();
    void readAvailable();
    void onError(QSerialPort::SerialPortError error);

    QSerialPort port_;
    LineSettings settings_;
    bool configuring_ = false;
};

}  // namespace kf
