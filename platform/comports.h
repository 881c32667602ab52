#pragma once

#include <QString>

namespace kf {

// Serial ports are named "COM" + number throughout the program. This maps a
// COM number to the device it stands for on this machine.
QString devicePathForCom(int comNumber, const QString& settingsFolder);

}  // namespace kf
