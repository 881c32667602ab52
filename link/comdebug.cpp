// The link's own section of the settings file.
#include "comxdlg.h"

#include "inifile.h"

#include <array>

namespace kf {

namespace {
// Loading and saving share this section and must use the same key names, or a saved setting would
// come back as its default.
const QString kSection = QStringLiteral("ComDebug");

// The rates the serial line knows; any other number gives 9600.
constexpr std::array kKnownRates = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                    19200, 38400, 56000, 57600, 115200, 128000, 256000};
constexpr int kFallbackRate = 9600;
constexpr int kMinDataBits = 5;
constexpr int kMaxDataBits = 8;

// An exact match is needed, with no rounding to the nearest rate: 115200 passes, 115000 becomes
// 9600.
int knownRate(int rate)
{
    for (const int r : kKnownRates)
        if (r == rate)
            return rate;
    return kFallbackRate;
}

LineParity parityOrdinal(int v)
{
    // The range is tested before the cast, so a number in the file that names no parity becomes
    // None instead of an enum value outside the list.
    return v >= 0 && v <= static_cast<int>(LineParity::Space) ? static_cast<LineParity>(v) : LineParity::None;
}

LineStopBits stopBitsOrdinal(int v)
{
    // Stored as the enum's ordinal, not as a number of bits; anything out of range becomes One.
    return v >= 0 && v <= static_cast<int>(LineStopBits::Two) ? static_cast<LineStopBits>(v) : LineStopBits::One;
}

LineFlow flowOrdinal(int v)
{
    // SaveComDebug writes the enum's own value, so Hardware has to stay 1 and Software 2 for a
    // saved choice to load unchanged.
    return v == 1 ? LineFlow::Hardware : v == 2 ? LineFlow::Software : LineFlow::None;
}
}  // namespace

void TTComXDlg::LoadComDebug()
{
    // Without a path the reads go to an empty IniFile, so the settings take the defaults given
    // with each key.
    const IniFile ini = IniPath.isEmpty() ? IniFile() : IniFile::load(IniPath);
    // With another transport CommX1 keeps the values it had, and the save likewise leaves the
    // serial keys alone.
    if (FTransport == kTransportSerial) {
        CommX1.comNumber = ini.readInteger(kSection, QStringLiteral("Port"), 1);
        // Two fallbacks apply here: a missing key gives 19200, which is a known rate, while a
        // number that is not in the table gives 9600.
        CommX1.baudRate = knownRate(ini.readInteger(kSection, QStringLiteral("BaudRate"), 19200));
        CommX1.parity = parityOrdinal(ini.readInteger(kSection, QStringLiteral("ParityBits"), 0));
        const int dataBits = ini.readInteger(kSection, QStringLiteral("ByteSize"), 8);
        // 5 to 8 are kept; anything else, such as 4 or 9, becomes 8.
        CommX1.dataBits = dataBits >= kMinDataBits && dataBits <= kMaxDataBits ? dataBits : kMaxDataBits;
        CommX1.stopBits = stopBitsOrdinal(ini.readInteger(kSection, QStringLiteral("StopBits"), 0));
        CommX1.flow = flowOrdinal(ini.readInteger(kSection, QStringLiteral("FlowCont"), 0));
    }
    // Only the low byte counts, so 300 loads as 44 and -1 as 255.
    FIdNo = static_cast<uint8_t>(ini.readInteger(kSection, QStringLiteral("IDNo"), 0) & 0xFF);
    FDispCont1 = ini.readInteger(kSection, QStringLiteral("fDispCont1"), 1);
    FMaxRecNo = ini.readInteger(kSection, QStringLiteral("MAX_REC_NO"), 200);
}

void TTComXDlg::SaveComDebug()
{
    // Without a path there is no file to update, and the settings last only as long as this
    // object.
    if (IniPath.isEmpty())
        return;
    // The same guarded update as the rest of the file: one that the load
    // refused (a named pipe, a device, a link, over 1 MB) or could not read
    // stays as it is.
    updateIniFile(IniPath, [this](IniFile& ini) {
        if (FTransport == kTransportSerial) {
            ini.writeInteger(kSection, QStringLiteral("Port"), CommX1.comNumber);
            // Written as held in memory, so an unknown rate that the load replaced is saved as
            // 9600 unless it has been changed since.
            ini.writeInteger(kSection, QStringLiteral("BaudRate"), CommX1.baudRate);
            ini.writeInteger(kSection, QStringLiteral("ParityBits"), static_cast<int>(CommX1.parity));
            ini.writeInteger(kSection, QStringLiteral("ByteSize"), CommX1.dataBits);
            ini.writeInteger(kSection, QStringLiteral("StopBits"), static_cast<int>(CommX1.stopBits));
            ini.writeInteger(kSection, QStringLiteral("FlowCont"), static_cast<int>(CommX1.flow));
        }
        ini.writeInteger(kSection, QStringLiteral("IDNo"), FIdNo);
        ini.writeInteger(kSection, QStringLiteral("fDispCont1"), FDispCont1);
        ini.writeInteger(kSection, QStringLiteral("MAX_REC_NO"), FMaxRecNo);
    });
}

}  // namespace kf
