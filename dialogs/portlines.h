#pragma once

#include "devicewatch.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace kf {

// Where the port window gets what it lists: the present ports, each as the
// line "PortName(DeviceDesc)" in the order to show, and a notice of devices
// coming and going (none, or a null one: the window reads the list again on
// a timer). The caller knows the PC's ports; the window only shows them.
struct PortLines {
    std::function<QStringList()> present;
    std::function<std::unique_ptr<DeviceWatch>()> watchDevices;
};

// The port name of a list line: what comes before its "(".
QString portNameOfLine(const QString& line);

}  // namespace kf
