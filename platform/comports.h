#pragma once

#include "inifile.h"

#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace kf {

// Serial ports are named "COM" + number throughout the program, as on
// Windows. Outside Windows the numbers come from the COM table, the file
// "comports.ini" in the settings folder: section [Ports], one line
// "COM<n>=<identity>" per device. A device gets the lowest free number the
// first time it is seen and keeps it across runs and re-plugs. Lines may also
// be written by hand (a simulator's pseudo-terminal, say); such a port is
// listed while its device exists.
inline constexpr int kMaxComNumber = 255;
inline constexpr char kComTableFile[] = "comports.ini";
inline constexpr char kSerialByIdFolder[] = "/dev/serial/by-id";

// One serial device as the system lists it.
struct SerialDevice {
    QString path;               // e.g. /dev/ttyUSB0
    QString description;        // the device's own description; may be empty
    QString manufacturer = {};  // the maker the device names; may be empty
    QString serialNumber = {};  // tells two adapters of one kind apart; may be empty
};

// One port offered to the user.
struct ComPortEntry {
    int number = 0;
    QString devicePath;
    QString description;
    QString manufacturer = {};
    QString serialNumber = {};
    bool operator==(const ComPortEntry&) const = default;
};

// The name a device is kept under: its by-id link name when one points at
// it, otherwise its path.
QString serialIdentity(const QString& devicePath, const QString& byIdFolder = kSerialByIdFolder);

// The device an identity stands for (resolved through links); the identity's
// own path when it cannot be resolved.
QString devicePathOfIdentity(const QString& identity, const QString& byIdFolder = kSerialByIdFolder);

class ComTable {
public:
    static ComTable load(const QString& settingsFolder);

    std::optional<int> numberOf(const QString& identity) const;
    QString identityOf(int number) const;  // empty when the number is free
    // Gives the identity the lowest free number; nullopt when all are taken.
    std::optional<int> assign(const QString& identity);
    const std::map<int, QString>& entries() const { return entries_; }
    // Creates the settings folder when needed. A table file that was not
    // read (no regular file, too large) is never written over; nor is one
    // whose write fails (disk full): it stays byte for byte.
    bool save() const;
    // Empty, or a line for the log: the table file was not read.
    const QString& loadWarning() const { return loadWarning_; }

private:
    QString folder_;
    QString loadWarning_;
    bool keepFile_ = false;  // the file is there but was not read
    IniFile ini_;
    std::map<int, QString> entries_;
};

// The ports to offer: every listed device with its number (new devices are
// numbered and the table saved), then every other table entry whose device
// exists. A device is offered once even when several lines name it.
std::vector<ComPortEntry> presentComPorts(const std::vector<SerialDevice>& devices, const QString& settingsFolder,
                                          const QString& byIdFolder = kSerialByIdFolder);

// The device path of a COM number; empty when the table has no such number.
// On Windows the port's own name.
QString devicePathForCom(int comNumber, const QString& settingsFolder);

// Whether a path names a serial device: a character device of the system's
// tty class, or the far end of a pseudo-terminal. Nothing is opened (opening
// a port can reset the board behind it). Never true on Windows, where ports
// are named, not paths.
bool isSerialDevice(const QString& path);

// The serial devices of this PC as the system lists them. On Windows the
// path is the port's name (COM3).
std::vector<SerialDevice> systemSerialDevices();

// One port as the port list shows it.
struct NamedPort {
    QString portName;     // COM3
    QString description;  // what the user is told the port is
    bool operator==(const NamedPort&) const = default;
};

// The ports to offer, named the way this system names them. Windows numbers
// its ports itself and describes them. Elsewhere the COM table gives the
// numbers (see presentComPorts) and the description says which adapter a
// number stands for.
std::vector<NamedPort> offeredComPorts(const std::vector<SerialDevice>& devices, const QString& settingsFolder);

// What the user is told a port is: the adapter's description, maker and
// serial number as far as they are known; its device path when none is.
QString describePort(const ComPortEntry& port);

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
