#include "frame.h"

namespace kf {

uint8_t FrameSum(const uint8_t* frame)
{
    const int n = frame[3];
    uint8_t sum = 0;
    for (int i = 0; i <= n + 4; ++i)
        sum = static_cast<uint8_t>(sum + frame[i]);
    return sum;
}

QByteArray buildFrame(uint8_t id, uint8_t code, const QByteArray& data)
{
    const QByteArray body = data.left(kMaxFrameData);
    QByteArray frame;
    frame.reserve(body.size() + kFrameOverhead);
    frame.append(char(STX)).append(char(id)).append(char(code)).append(char(body.size()));
    frame.append(body).append(char(ETX));
    frame.append(char(FrameSum(reinterpret_cast<const uint8_t*>(frame.constData()))));
    frame.append(char(CR));
    return frame;
}

QString hexDump(QByteArrayView bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char b : bytes) {
        const auto v = static_cast<uint8_t>(b);
        out += QLatin1Char(digits[v >> 4]);
        out += QLatin1Char(digits[v & 0x0F]);
        out += QLatin1Char(' ');
    }
    return out;
}

}  // namespace kf
