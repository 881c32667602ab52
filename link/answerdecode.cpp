/*
 * Turns received report frames into debug-log lines. The frame carries its data length N in byte 3
 * and its data from byte 4 on; the first data byte usually selects the layout. Single bytes at
 * fixed positions are read through at(), which gives 0 past the frame, while loops over the data
 * stop at dataEnd(), so a cut-off frame yields shorter output instead of an outside read.
 */
#include "answerdecode.h"

#include "frame.h"

#include <array>

namespace kf {

namespace {
constexpr size_t kDataStart = 4;
constexpr uint8_t kTextMarker = 'M';
constexpr uint8_t kTagWithFields = 8;
constexpr int kDebugSpacedBytes = 5;

uint8_t at(std::span<const uint8_t> f, size_t i)
{
    return i < f.size() ? f[i] : 0;
}

// Position of the ETX: data occupies [kDataStart, dataEnd).
size_t dataEnd(std::span<const uint8_t> f)
{
    // With N = 3 the data is bytes 4 to 6 and the result is 7; a frame of only 6 bytes gives 6,
    // whatever N claims.
    return std::min(kDataStart + at(f, 3), f.size());
}

// Two upper-case hex digits. Reports arrive in bursts, so this stays off the
// string-formatting machinery.
void appendHex(QString& out, uint8_t v)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += QLatin1Char(kDigits[v >> 4]);
    out += QLatin1Char(kDigits[v & 0x0F]);
}

int bcd(uint8_t v, uint8_t tensMask)
{
    // The mask keeps only the tens bits, as the upper bits of a register may hold something else:
    // 0xD9 with mask 0x70 gives 9 + 10 * 5 = 59.
    return (v & 0x0F) + 10 * ((v & tensMask) >> 4);
}
}  // namespace

QStringList decodeTextReport(std::span<const uint8_t> frame)
{
    if (at(frame, kDataStart) != kTextMarker)
        return {};
    QString text;
    for (size_t i = kDataStart + 1; i < dataEnd(frame); ++i)
        text += QChar(QLatin1Char(static_cast<char>(frame[i])));
    return {text};
}

QString clockLine(std::span<const uint8_t> f)
{
    // Eight entries, one for each value the mask 0x07 lets through; 0 and 7 name no day and print
    // empty brackets.
    static const std::array<const char*, 8> weekdays = {"", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", ""};
    const int second = bcd(at(f, 5), 0x70);
    const int minute = bcd(at(f, 6), 0x70);
    const int hour = bcd(at(f, 7), 0x30);
    const int day = bcd(at(f, 8), 0x30);
    const int month = bcd(at(f, 9), 0x10);
    const char* weekday = weekdays[at(f, 10) & 0x07];
    const int year = 2000 + bcd(at(f, 11), 0xF0);
    // Numbers are not padded with zeros, so three minutes past nine reads "9:3".
    return QStringLiteral("%1/%2/%3(%4) %5:%6:%7 ")
        .arg(year)
        .arg(month)
        .arg(day)
        .arg(QLatin1String(weekday))
        .arg(hour)
        .arg(minute)
        .arg(second);
}

QStringList decodeDisplayBoardReport(std::span<const uint8_t> frame)
{
    switch (at(frame, kDataStart)) {
    case 0: return {QStringLiteral("LCDB_RWLCDDATA受信")};
    case 1: return {QStringLiteral("LCDB_SWINFO受信")};
    case 2: return {QStringLiteral("LCDB_RWRTCDATA受信")};
    case 3: return {clockLine(frame), QStringLiteral("LCDB_RDRTCDATA受信")};
    default: return {};
    }
}

QStringList decodeSecondUidReport(std::span<const uint8_t> frame)
{
    QString uid;
    // Byte 12 is printed first, so the UID reads in the reverse of its order in the frame.
    for (size_t i = 12; i >= 5; --i)
        appendHex(uid, at(frame, i));
    return {QStringLiteral("UID2: ") + uid};
}

namespace {
QStringList decodeTagFields(std::span<const uint8_t> frame)
{
    static const std::array<const char*, 3> labels = {"UII  : ", "data : ", "TID  : "};
    const size_t end = dataEnd(frame);
    QStringList lines;
    size_t pos = kDataStart + 1;
    // Each field is a length byte followed by that many bytes. Data 08 02 AA BB 01 CC (N = 6, end
    // = 10) puts AA BB under "UII" and CC under "data"; pos is then 10, so no "TID" line follows.
    // The first field gets its line even when nothing is there.
    for (size_t field = 0; field < labels.size(); ++field) {
        if (field > 0 && pos >= end)
            break;
        const size_t length = pos < end ? frame[pos] : 0;
        // Both bounds are held to the data's end, so a length byte that claims too much gives the
        // bytes present and the next round stops.
        const size_t from = std::min(pos + 1, end);
        const size_t to = std::min(from + length, end);
        lines << QLatin1String(labels[field]) +
                     hexDump(QByteArrayView(reinterpret_cast<const char*>(frame.data() + from),
                                            static_cast<qsizetype>(to - from)));
        pos += 1 + length;
    }
    return lines;
}

QString debugLine(std::span<const uint8_t> frame)
{
    QString line = QStringLiteral("DEBG: ");
    const size_t end = dataEnd(frame);
    for (size_t i = kDataStart + 1; i < end; ++i) {
        appendHex(line, frame[i]);
        // Bytes 5 to 9 are each followed by a space; the bytes after them run together.
        if (i < kDataStart + 1 + kDebugSpacedBytes)
            line += QLatin1Char(' ');
    }
    return line;
}
}  // namespace

QStringList decodeTagReport(std::span<const uint8_t> frame)
{
    // Types above 8 are dumped raw, 8 is split into its fields, and lower ones, including the 0
    // read from a frame that is too short, log nothing.
    const uint8_t type = at(frame, kDataStart);
    if (type > kTagWithFields)
        return {debugLine(frame)};
    if (type == kTagWithFields)
        return decodeTagFields(frame);
    return {};
}

}  // namespace kf
