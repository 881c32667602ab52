#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace sim {

// ESP32 application image: a 24-byte header (magic 0xE9, segment count, flash
// settings, entry point, extended header whose last byte says a SHA-256 digest
// follows), the segments (load address, length, data), zero padding up to a
// one-byte checksum at the end of a 16-byte line, then the SHA-256 of all of
// the above. The first segment begins with the application description, which
// carries the firmware's version text.
inline constexpr uint8_t kEspImageMagic = 0xE9;
inline constexpr int kEspHeaderSize = 24;
inline constexpr int kEspSegmentHeaderSize = 8;
inline constexpr int kEspDigestSize = 32;
inline constexpr uint32_t kAppDescMagic = 0xABCD5432;
inline constexpr int kAppDescVersionOffset = 16;
inline constexpr int kAppDescVersionSize = 32;
inline constexpr int kAppDescSize = 256;

struct EspImageInfo {
    int segmentCount = 0;
    uint32_t entryAddress = 0;
    QByteArray version;  // from the application description
};

// nullopt when the bytes are not a complete, intact image; *why says what is wrong.
std::optional<EspImageInfo> parseEspImage(const QByteArray& image, QString* why = nullptr);

// A well-formed image of exactly totalSize bytes with five segments whose
// contents follow from the version text alone, so a build always yields the
// same bytes. Empty when totalSize is too small or the digest does not end on
// a 16-byte line (totalSize - 32 must be a multiple of 16).
QByteArray buildEspImage(const QByteArray& version, qsizetype totalSize);

}  // namespace sim
