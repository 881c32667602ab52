#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

namespace kf {

// Frame: STX, ID, code, N, N data bytes, ETX, SUM, CR. No escaping: the
// length byte alone delimits a frame.
inline constexpr uint8_t STX = 0x02;
inline constexpr uint8_t ETX = 0x03;
inline constexpr uint8_t CR = 0x0D;
inline constexpr int kFrameOverhead = 7;
inline constexpr int kMaxFrameData = 255;
inline constexpr int kMaxFrameSize = kMaxFrameData + kFrameOverhead;  // 262

// Low byte of the sum of STX through ETX; byte 3 of the frame must hold N.
uint8_t FrameSum(const uint8_t* frame);

// A complete frame around data (at most 255 bytes; more is cut).
QByteArray buildFrame(uint8_t id, uint8_t code, const QByteArray& data);

// Hex dump as the logs show it: two upper-case digits and one blank per byte
// ("02 00 45 ").
QString hexDump(QByteArrayView bytes);

}  // namespace kf
