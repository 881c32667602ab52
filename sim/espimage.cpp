/*
 * Checks ESP32 application images and builds synthetic ones. Parsing goes from the header through
 * the segments, gathering an XOR checksum on the way, then compares checksum and SHA-256 and reads
 * the version last. Building lays out the same structure from a fixed segment plan, with
 * pseudo-random data drawn from one generator state that runs on through the segments. Both sides
 * share the checksum seed and the 16-byte line rule, so a change to either must keep them in step.
 */
#include "espimage.h"

#include "digest.h"

#include <QtEndian>
#include <array>

namespace sim {

namespace {

constexpr uint8_t kChecksumSeed = 0xEF;
constexpr int kMaxSegments = 16;
constexpr int kHashAppendedOffset = 23;
constexpr qsizetype kLineSize = 16;

uint32_t readU32(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<uint32_t>(b.constData() + at);
}

void appendU32(QByteArray& b, uint32_t v)
{
    char raw[4];
    qToLittleEndian(v, raw);
    b.append(raw, 4);
}

// Returns nullopt_t, so functions with different optional results can all end with it.
std::nullopt_t reject(QString* why, const QString& text)
{
    if (why)
        *why = text;
    return std::nullopt;
}

// Walks the segment table; returns the offset just past the last segment.
std::optional<qsizetype> walkSegments(const QByteArray& image, int count, uint8_t& checksum, QString* why)
{
    qsizetype at = kEspHeaderSize;
    for (int i = 0; i < count; ++i) {
        if (at + kEspSegmentHeaderSize > image.size()) {
            return reject(why, QStringLiteral("segment %1 header beyond the end").arg(i));
        }
        const uint32_t length = readU32(image, at + 4);
        at += kEspSegmentHeaderSize;
        // The header check above keeps the difference from going negative, which the cast would
        // turn into a huge limit.
        if (length > static_cast<uint32_t>(image.size() - at)) {
            return reject(why, QStringLiteral("segment %1 data beyond the end").arg(i));
        }
        // Only segment data enters the checksum; the segment headers are covered by the SHA-256
        // alone.
        for (qsizetype k = 0; k < static_cast<qsizetype>(length); ++k)
            checksum ^= static_cast<uint8_t>(image[at + k]);
        at += static_cast<qsizetype>(length);
    }
    return at;
}

QByteArray appVersion(const QByteArray& image)
{
    const qsizetype desc = kEspHeaderSize + kEspSegmentHeaderSize;
    // A first segment shorter than a whole description counts as having none; the caller rejects
    // the image on the empty result.
    if (readU32(image, kEspHeaderSize + 4) < static_cast<uint32_t>(kAppDescSize) ||
        readU32(image, desc) != kAppDescMagic)
        return {};
    const QByteArray field = image.mid(desc + kAppDescVersionOffset, kAppDescVersionSize);
    const qsizetype end = field.indexOf('\0');
    // A version that fills all 32 bytes has no terminator and is taken whole.
    return end < 0 ? field : field.left(end);
}

}  // namespace

std::optional<EspImageInfo> parseEspImage(const QByteArray& image, QString* why)
{
    // At least 320 bytes (24 + 8 + 256 + 32), which keeps the fixed-offset reads of the header and
    // the description in range.
    if (image.size() < kEspHeaderSize + kEspSegmentHeaderSize + kAppDescSize + kEspDigestSize)
        return reject(why, QStringLiteral("too short"));
    if (static_cast<uint8_t>(image[0]) != kEspImageMagic)
        return reject(why, QStringLiteral("bad magic"));
    const int count = static_cast<uint8_t>(image[1]);
    if (count < 1 || count > kMaxSegments)
        return reject(why, QStringLiteral("bad segment count"));
    if (image[kHashAppendedOffset] != 1)
        return reject(why, QStringLiteral("no digest appended"));

    uint8_t checksum = kChecksumSeed;
    const auto end = walkSegments(image, count, checksum, why);
    // walkSegments has already filled in the reason.
    if (!end)
        return std::nullopt;
    // Setting the low four bits gives the last byte of the current line: segments ending at 1000
    // put the checksum at 1007 and the digest at 1008. An end at 1007 needs no padding.
    const qsizetype checksumAt = (*end | (kLineSize - 1));
    if (checksumAt + 1 + kEspDigestSize != image.size())
        return reject(why, QStringLiteral("length does not match the segments"));
    if (static_cast<uint8_t>(image[checksumAt]) != checksum)
        return reject(why, QStringLiteral("bad checksum"));
    // The digest covers the checksum byte too. Should hashing fail, its empty result differs from
    // the 32 stored bytes and the image is refused.
    if (sha256(image.left(checksumAt + 1)) != image.right(kEspDigestSize))
        return reject(why, QStringLiteral("SHA-256 mismatch"));

    EspImageInfo info;
    info.segmentCount = count;
    info.entryAddress = readU32(image, 4);
    info.version = appVersion(image);
    if (info.version.isEmpty())
        return reject(why, QStringLiteral("no application description"));
    return info;
}

namespace {

struct SegmentPlan {
    uint32_t loadAddress;
    int permille;  // share of the image's data; 0: takes what the others leave
};

// Flash data, internal RAM data, internal RAM code, flash code, RTC memory.
constexpr std::array<SegmentPlan, 5> kPlan{{{0x3F400020, 160},
                                             {0x3FFB0000, 8},
                                             {0x40080000, 53},
                                             {0x400D0020, 0},
                                             {0x50000000, 3}}};
constexpr uint32_t kEntryAddress = 0x40081000;

QByteArray appDescription(const QByteArray& version)
{
    QByteArray desc;
    appendU32(desc, kAppDescMagic);
    desc.append(12, '\0');  // secure version, reserved
    auto field = [&desc](const QByteArray& text, int size) {
        // Cutting to size - 1 leaves room for a terminating zero, so a version longer than 31
        // bytes is shortened.
        desc.append(text.left(size - 1).leftJustified(size, '\0'));
    };
    field(version, kAppDescVersionSize);
    field("dlk-interface-board", 32);
    field("00:00:00", 16);
    field("Jan  1 2026", 16);
    field("v4.4.7", 32);
    desc.append(32 + 20, '\0');  // ELF digest, reserved
    return desc;
}

// Deterministic filler (xorshift), seeded from the version so two versions differ.
QByteArray filler(qsizetype length, uint32_t& state)
{
    QByteArray out(length, '\0');
    for (qsizetype i = 0; i < length; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        out[i] = static_cast<char>(state >> 24);
    }
    return out;
}

}  // namespace

QByteArray buildEspImage(const QByteArray& version, qsizetype totalSize)
{
    const qsizetype body = totalSize - kEspDigestSize;
    // What is left for segment data after the header, five segment headers and the checksum byte.
    const qsizetype dataRoom = body - kEspHeaderSize - qsizetype(kPlan.size()) * kEspSegmentHeaderSize - 1;
    // Segments are whole words; the checksum then closes the last 16-byte line.
    std::array<qsizetype, kPlan.size()> lengths{};
    qsizetype planned = 0;
    // For 1,000,000 bytes dataRoom is 999,903: the first segment gets 159,984, the other fixed
    // shares 7,996, 52,992 and 2,996, and the open one the remaining 775,932.
    for (std::size_t i = 0; i < kPlan.size(); ++i)
        planned += lengths[i] = (dataRoom * kPlan[i].permille / 1000) & ~qsizetype(3);
    for (std::size_t i = 0; i < kPlan.size(); ++i)
        if (kPlan[i].permille == 0)
            lengths[i] = (dataRoom - planned) & ~qsizetype(3);
    // The first segment must hold the whole description, which makes 1,712 bytes the smallest size
    // that passes.
    if (body % kLineSize != 0 || lengths[0] < kAppDescSize || version.isEmpty())
        return {};

    uint32_t state = 2166136261u;  // FNV-1a of the version: stable across builds and Qt versions
    for (char c : version)
        state = (state ^ static_cast<uint8_t>(c)) * 16777619u;
    // Xorshift never leaves zero, so the filler would be all zeros.
    if (state == 0)
        state = 1;
    QByteArray image;
    image.reserve(totalSize);
    image.append(char(kEspImageMagic)).append(char(kPlan.size())).append(char(2)).append(char(0x20));
    appendU32(image, kEntryAddress);
    // Fills bytes 8 to 22, so that the digest flag lands at offset 23, where the parser looks for
    // it.
    image.append(15, '\0');
    image.append(char(1));  // digest appended

    uint8_t checksum = kChecksumSeed;
    for (std::size_t i = 0; i < kPlan.size(); ++i) {
        const qsizetype length = lengths[i];
        QByteArray data = i == 0 ? appDescription(version) : QByteArray();
        // appDescription() yields 196 bytes; filler makes up the rest of the segment, including
        // the last 60 bytes of the 256-byte description.
        data += filler(length - data.size(), state);
        appendU32(image, kPlan[i].loadAddress);
        appendU32(image, static_cast<uint32_t>(length));
        image += data;
        for (char c : std::as_const(data))
            checksum ^= static_cast<uint8_t>(c);
    }
    // Rounding to whole words leaves three bytes of dataRoom over, and these become the zeros
    // before the checksum. The digest then starts at totalSize - 32.
    image.append((image.size() | (kLineSize - 1)) - image.size(), '\0');
    image.append(char(checksum));
    image += sha256(image);
    return image;
}

}  // namespace sim
