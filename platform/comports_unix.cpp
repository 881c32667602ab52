/*
 * Identifies serial devices by their file metadata and takes the list of them from Qt. Device
 * numbers decide what counts as serial, while the inode and change time tell one plugging from the
 * next. This system does not name its ports COMn, and the device overview is reported as absent,
 * so opening it does nothing.
 */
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
    // stat follows links, so a by-id link is judged by the device node it leads to.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned deviceMajor = major(st.st_rdev);
    if (deviceMajor >= kPtySlaveMajorFirst && deviceMajor <= kPtySlaveMajorLast)
        return true;
    const QString subsystem =
        QFileInfo(QStringLiteral("/sys/dev/char/%1:%2/subsystem").arg(deviceMajor).arg(minor(st.st_rdev)))
            .canonicalFilePath();
    // A missing sysfs entry gives an empty canonical path, which fails this comparison.
    return subsystem == QLatin1String("/sys/class/tty");
}

QString deviceInstance(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // Nanoseconds are padded to nine digits, so 5 ns reads as 000000005.
    return QStringLiteral("%1:%2:%3.%4")
        .arg(st.st_rdev)
        .arg(st.st_ino)
        .arg(st.st_ctim.tv_sec)
        .arg(st.st_ctim.tv_nsec, 9, 10, QLatin1Char('0'));
}

std::vector<SerialDevice> systemSerialDevices()
{
    std::vector<SerialDevice> devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        devices.push_back({info.systemLocation(), info.description(), info.manufacturer(), info.serialNumber()});
    return devices;
}

bool systemNamesComPorts()
{
    return false;
}

bool hasDeviceOverview()
{
    return false;
}

void openDeviceOverview() {}

}  // namespace kf
