#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "transport.h"

namespace kf {

// Makes the transport of a serial link on "COM" + comNumber. A null result
// means the port does not exist; the link then reports that it cannot open it.
using SerialFactory = std::function<std::unique_ptr<Transport>(int comNumber)>;

// The transport for COMn: from the installed factory (tests, simulator), else
// a real serial port on the device that COMn stands for.
std::unique_ptr<Transport> createSerialTransport(int comNumber, const QString& settingsFolder);

// Installs a serial factory for the lifetime of this object, so that links
// on the serial transport talk to an in-process peer instead of a device.
class SerialFactoryOverride {
public:
    explicit SerialFactoryOverride(SerialFactory factory);
    ~SerialFactoryOverride();
    SerialFactoryOverride(const SerialFactoryOverride&) = delete;
    SerialFactoryOverride& operator=(const SerialFactoryOverride&) = delete;

private:
    SerialFactory factory_;
    SerialFactory* previous_;
};

}  // namespace kf
