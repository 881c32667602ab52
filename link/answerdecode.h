#pragma once

#include <QStringList>
#include <cstdint>
#include <span>

namespace kf {

// Decoders of the board's report frames into debug-log lines. Each takes a
// whole received frame (STX ... CR). A report shorter than its layout is
// decoded from the bytes it has: positions past the frame read as 0, and no
// decoder reads outside the span.

// 'E': with marker 'M' in byte 4, the text of bytes 5 ... 3+N as one line.
QStringList decodeTextReport(std::span<const uint8_t> frame);
// 'b': display-board report, by the sub-code in byte 4.
QStringList decodeDisplayBoardReport(std::span<const uint8_t> frame);
// 'I': the second UID, bytes 12 down to 5.
QStringList decodeSecondUidReport(std::span<const uint8_t> frame);
// 'l': tag report, by the tag type in byte 4.
QStringList decodeTagReport(std::span<const uint8_t> frame);

// The clock line of a display-board clock report (BCD registers in bytes
// 5 ... 11), e.g. "2024/5/17(Fri) 9:3:7 ".
QString clockLine(std::span<const uint8_t> frame);

}  // namespace kf
