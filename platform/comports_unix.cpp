#include "comports.h"

#include <QSerialPortInfo>

namespace kf {

std::vector<SerialDevice> systemSerialDevices()
{
    std::vector<SerialDevice> devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        devices.push_back({info.systemLocation(), info.description(), info.manufacturer(), info.serialNumber()});
    return devices;
}

// The port number means nothing by itself here, so the user is told which
// adapter it stands for: two adapters of one kind differ by their serial
// numbers, and a port nobody describes is named by its path.
std::vector<NamedPort> offeredComPorts(const std::vector<SerialDevice>& devices, const QString& settingsFolder)
{
    std::vector<NamedPort> named;
    for (const ComPortEntry& p : presentComPorts(devices, settingsFolder))
        named.push_back({QStringLiteral("COM%1").arg(p.number), describePort(p)});
    return named;
}

QString devicePathForCom(int comNumber, const QString& settingsFolder)
{
    const QString identity = ComTable::load(settingsFolder).identityOf(comNumber);
    return identity.isEmpty() ? QString() : devicePathOfIdentity(identity);
}

bool hasDeviceOverview()
{
    return false;
}

void openDeviceOverview() {}

}  // namespace kf
