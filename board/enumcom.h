#pragma once

#include "comtable.h"
#include "devicewatch.h"
#include "portlines.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kf {

// One serial port offered to the user.
struct COMPPORT_NMAE {
    QString PortName;    // e.g. COM3
    QString DeviceDesc;  // e.g. USB Serial Port
};

// What an enumeration reads: the device list (a seam for tests) and the
// settings folder holding the COM table; and the notice of devices coming
// and going that a port list follows (nullptr: none, the list is polled).
struct ComEnumerator {
    QString settingsFolder;
    std::function<std::vector<SerialDevice>()> listDevices = systemSerialDevices;
    std::function<std::unique_ptr<DeviceWatch>()> watchDevices = DeviceWatch::serialDevices;
};

// The same enumerator, whose next listing is `devices`, already read (a
// start's check of its port and then its port window read one listing); the
// ones after it list afresh.
ComEnumerator withListingOnHand(ComEnumerator enumerator, std::vector<SerialDevice> devices);

// Lists the PC's serial ports, sorted so that COM2 comes before COM10.
class TEnumCom {
public:
    TEnumCom() = default;

    // Appends every present port and sorts; returns how many were found.
    int Enumerate(const ComEnumerator& enumerator);
    void Add(const QString& portName, const QString& deviceDesc);
    void Sort();
    void Clear();

    const std::vector<std::unique_ptr<COMPPORT_NMAE>>& Items() const { return items_; }

private:
    std::vector<std::unique_ptr<COMPPORT_NMAE>> items_;
};

// Sort order of two ports by name: four-character names compare as if their
// number had two digits (COM3 as COM03), and case does not matter.
int ComparePortNames(const COMPPORT_NMAE& a, const COMPPORT_NMAE& b);

// The number in a port name: everything after its first three characters
// (COM12 gives 12); nullopt when that is not a decimal integer.
std::optional<int> ComNumberOf(const QString& text);

// The port lines of one enumeration, in its order: PortName(DeviceDesc).
QStringList enumeratePortLines(const ComEnumerator& enumerator);
// What the port window lists: this enumerator's lines, and its notice.
PortLines portWindowLines(const ComEnumerator& enumerator);

// The list line of a port: PortName(DeviceDesc) (portNameOfLine reads it back).
QString portListLine(const COMPPORT_NMAE& port);

}  // namespace kf
