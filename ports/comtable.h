#pragma once

#include "comports.h"
#include "inifile.h"

#include <QLockFile>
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

// Held while a process changes the table (loads it, numbers a device, saves
// it): the ports of a station and a simulator registering itself number
// devices in one table at once, and none may write over a line another has
// just written. Waits a little for another holder (a change takes a load and
// a save); a lock it cannot get by then is done without.
class ComTableLock {
public:
    explicit ComTableLock(const QString& settingsFolder);
    ComTableLock(const ComTableLock&) = delete;
    ComTableLock& operator=(const ComTableLock&) = delete;

private:
    QLockFile lock_;  // unlocked by its destructor
};

// The ports to offer: every listed device with its number (new devices are
// numbered and the table saved), then every other table entry whose device
// exists. A device is offered once even when several lines name it.
std::vector<ComPortEntry> presentComPorts(const std::vector<SerialDevice>& devices, const QString& settingsFolder,
                                          const QString& byIdFolder = kSerialByIdFolder);

// The device path of a COM number; empty when the table has no such number.
// On Windows the port's own name.
QString devicePathForCom(int comNumber, const QString& settingsFolder);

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

}  // namespace kf
