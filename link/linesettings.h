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

}  // namespace kf
