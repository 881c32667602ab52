#include "comports.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace kf {

namespace {
// The far ends of Unix 98 pseudo-terminals; devpts gives them no sysfs entry.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;
}  // namespace

bool isSerialDevice(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned deviceMajor = major(st.st_rdev);
    if (deviceMajor >= kPtySlaveMajorFirst && deviceMajor <= kPtySlaveMajorLast)
        return true;
    const QString subsystem =
        QFileInfo(QStringLiteral("/sys/dev/char/%1:%2/subsystem").arg(deviceMajor).arg(minor(st.st_rdev)))
            .canonicalFilePath();
    return subsystem == QLatin1String("/sys/class/tty");
}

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
