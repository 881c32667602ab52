#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace kf {

inline constexpr char kSerialByIdFolder[] = "/dev/serial/by-id";

// One serial device as the system lists it.
struct SerialDevice {
    QString path;               // e.g. /dev/ttyUSB0
    QString description;        // the device's own description; may be empty
    QString manufacturer = {};  // the maker the device names; may be empty
    QString serialNumber = {};  // tells two adapters of one kind apart; may be empty
};

// Whether a path names a serial device: a character device of the system's
// tty class, or the far end of a pseudo-terminal. Nothing is opened (opening
// a port can reset the board behind it). Never true on Windows, where ports
// are named, not paths.
bool isSerialDevice(const QString& path);

// What tells one plugging of a device from the next under the same path: a
// pseudo-terminal's name is given out again as soon as it is free, and an
// adapter plugged back gets its tty name again. The node's device number,
// inode and change time (a new node is made at each plugging). Empty when
// the path names nothing. On Windows, where a port is a name only, the name.
QString deviceInstance(const QString& path);

// The serial devices of this PC as the system lists them. On Windows the
// path is the port's name (COM3).
std::vector<SerialDevice> systemSerialDevices();

// Whether the system names and describes its serial ports itself (Windows:
// "COM3" is the port's own name), or the program numbers them (elsewhere,
// through the COM table).
bool systemNamesComPorts();

// What the device-setup interface of Windows answered for one device of the
// serial-port classes, as raw registry data (UTF-16LE text, terminated or
// not). Kept apart from the calls so that the reading of it can be checked
// with recorded answers anywhere.
struct SetupPortAnswer {
    QByteArray portName;      // the value "PortName" of the device's hardware key; empty when unreadable
    QByteArray deviceDesc;    // the device description property
    QByteArray friendlyName;  // the friendly name property, e.g. "USB Serial Port (COM3)"
    QByteArray manufacturer = {};
};
inline constexpr int kPortNameLimit = 256;  // UTF-16 code units read of "PortName"

// The COM ports among the answers, in their order. A device without a
// readable "PortName" is named by the "(COMn)" its friendly name ends with;
// one that is named neither way, or that is no COM port (a printer port of
// the ports class), is left out, as is a second answer for a port already
// listed (a device seen in both classes). The description is the device
// description, or the friendly name without its "(COMn)" when that is empty.
std::vector<SerialDevice> serialDevicesFromSetupAnswers(const std::vector<SetupPortAnswer>& answers);

// One value of the system's list of serial ports (the registry key
// HARDWARE\DEVICEMAP\SERIALCOMM): the kernel's device name, and the port
// name as raw registry data.
struct SerialCommEntry {
    QString deviceName;  // e.g. \Device\Serial0
    QByteArray portName;
};

// Adds the listed COM ports that the device-setup interface did not name (a
// port some drivers, or Wine's linked devices, register only there), after
// the others, described by their device name.
void addSerialCommPorts(std::vector<SerialDevice>& devices, const std::vector<SerialCommEntry>& entries);

// The system's own overview of devices and ports, where there is one
// (Windows: the Device Manager). Linux has no standard one.
bool hasDeviceOverview();
void openDeviceOverview();

}  // namespace kf
