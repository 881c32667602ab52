#pragma once

namespace kf {

// Serial line parameters. The enumerators' values are the ordinals the
// settings file stores.
enum class LineParity { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class LineStopBits { One = 0, OneAndHalf = 1, Two = 2 };
enum class LineFlow { None = 0, Hardware = 1, Software = 2 };

struct LineSettings {
    int comNumber = 1;  // the port is "COM" + comNumber
    int baudRate = 19200;
    LineParity parity = LineParity::None;
    int dataBits = 8;
    LineStopBits stopBits = LineStopBits::One;
    LineFlow flow = LineFlow::None;

    bool operator==(const LineSettings&) const = default;
};

// The speed codes of the settings and the COM port window.
constexpr int baudRateForSpeedCode(int code)
{
    switch (code) {
    case 1: return 9600;
    case 2: return 38400;
    case 3: return 57600;
    case 4: return 115200;
    default: return 19200;
    }
}

// The parity codes of the settings: 0 none, 1 odd, anything else even.
constexpr LineParity parityForCode(int code)
{
    return code == 0 ? LineParity::None : code == 1 ? LineParity::Odd : LineParity::Even;
}

}  // namespace kf
