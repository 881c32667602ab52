/*
 * Builds outgoing frames and renders bytes as hex text for the logs; buildFrame and the frame
 * assembler share one checksum routine.
 */
#include "frame.h"

namespace kf {

uint8_t FrameSum(const uint8_t* frame)
{
    // With N = 1 the loop adds bytes 0 to 5, STX through ETX; the cast wraps the sum at 256.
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
    // FrameSum reads N from byte 3 and runs through ETX, so both must already be in place.
    frame.append(char(FrameSum(reinterpret_cast<const uint8_t*>(frame.constData()))));
    frame.append(char(CR));
    return frame;
}

QString hexDump(QByteArrayView bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Written in place: the receive dump calls this for every byte.
    QString out(bytes.size() * 3, Qt::Uninitialized);
    QChar* p = out.data();
    for (const char b : bytes) {
        const auto v = static_cast<uint8_t>(b);
        *p++ = QLatin1Char(kDigits[v >> 4]);
        *p++ = QLatin1Char(kDigits[v & 0x0F]);
        *p++ = QLatin1Char(' ');
    }
    return out;
}

}  // namespace kf
