#pragma once

#include "comports.h"

#include <QString>

namespace kf::test {

// A serial port as the system lists it: Linux by its device, which the COM
// table numbers (new devices from COM1 on, in the list's order); Windows by
// the name it gave the port itself (`com`).
inline SerialDevice systemPort(const char* device, const char* com, const QString& description = {},
                               const QString& maker = {}, const QString& serial = {})
{
#ifdef Q_OS_WIN
    Q_UNUSED(device)
    return {QString::fromLatin1(com), description, maker, serial};
#else
    Q_UNUSED(com)
    return {QString::fromLatin1(device), description, maker, serial};
#endif
}

}  // namespace kf::test
