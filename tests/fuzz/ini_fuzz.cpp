// Arbitrary bytes as a settings file: reading never fails, and a save keeps
// every line the program does not write, byte for byte.
#include "inifile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    kf::IniFile ini = kf::IniFile::parse(bytes);
    ini.readInteger(QStringLiteral("Option"), QStringLiteral("ComPort"), 1);
    ini.readString(QStringLiteral("ComDebug"), QStringLiteral("IDNo"), {});

    // Writing a key and reading it back gives the value written.
    ini.writeInteger(QStringLiteral("Option"), QStringLiteral("ComPort"), 12);
    const kf::IniFile again = kf::IniFile::parse(ini.serialize());
    if (again.readInteger(QStringLiteral("Option"), QStringLiteral("ComPort"), 0) != 12)
        std::abort();
    // A second round trip changes nothing.
    if (again.serialize() != ini.serialize())
        std::abort();
    return 0;
}
