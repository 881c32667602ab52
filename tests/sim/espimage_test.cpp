/*
 * Tests the builder and the parser of ESP images against each other, then runs the parser on the
 * firmware carried as a resource. One small image is built once and shared; the damage cases
 * change a copy and expect a refusal with a reason. The last 32 bytes of a built image are the
 * SHA-256 of what precedes them, and the checksum byte sits right before them.
 */
#include "digest.h"
#include "espimage.h"
#include "firmware.h"

#include <QFile>
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>

namespace sim {
namespace {

constexpr qsizetype kReleaseSize = 1616880;

const QByteArray& sample()
{
    static const QByteArray image = buildEspImage("1050DLK00", 4096 + 32);
    return image;
}

TEST(EspImage, BuiltImageHasTheExactSizeAndReadsBack)
{
    ASSERT_EQ(sample().size(), 4096 + 32);
    QString why;
    const auto info = parseEspImage(sample(), &why);
    ASSERT_TRUE(info) << why.toStdString();
    EXPECT_EQ(info->version, QByteArray("1050DLK00"));
    EXPECT_EQ(info->segmentCount, 5);
    EXPECT_EQ(static_cast<uint8_t>(sample()[0]), 0xE9);
    EXPECT_EQ(sha256(sample().left(4096)), sample().right(32));
}

TEST(EspImage, BuildIsReproducibleAndFollowsTheVersion)
{
    EXPECT_EQ(buildEspImage("1050DLK00", 4096 + 32), sample());
    // The version shapes the content too, not just the version field: bytes 1000 to 1063 differ
    // between the two builds.
    EXPECT_NE(buildEspImage("1051DLK00", 4096 + 32).mid(1000, 64), sample().mid(1000, 64));
    EXPECT_TRUE(buildEspImage("1050DLK00", 4096 + 33).isEmpty());  // digest would not end a line
    EXPECT_TRUE(buildEspImage("1050DLK00", 512).isEmpty());
}

struct Damage {
    const char* name;
    std::function<void(QByteArray&)> apply;
};

class DamagedImages : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedImages, AreRejected)
{
    QByteArray image = sample();
    GetParam().apply(image);
    QString why;
    EXPECT_FALSE(parseEspImage(image, &why));
    EXPECT_FALSE(why.isEmpty());
}

void setU32(QByteArray& b, qsizetype at, uint32_t v)
{
    qToLittleEndian(v, b.data() + at);
}

// Offset 28 is the first segment's length: the header takes 24 bytes and the load address 4 more.
// The 16 zero bytes of TrailingGarbage keep the size a multiple of 16, so alignment cannot be the
// ground for that refusal.
INSTANTIATE_TEST_SUITE_P(
    Image, DamagedImages,
    ::testing::Values(
        Damage{"Magic", [](QByteArray& b) { b[0] = 0x00; }},
        Damage{"NoSegments", [](QByteArray& b) { b[1] = 0; }},
        Damage{"SegmentBeyondEnd", [](QByteArray& b) { setU32(b, 28, 0x7FFFFFFF); }},
        Damage{"DataBitFlipped", [](QByteArray& b) { b[2000] = static_cast<char>(b[2000] ^ 0x01); }},
        Damage{"DigestBitFlipped", [](QByteArray& b) { b[b.size() - 1] = static_cast<char>(b[b.size() - 1] ^ 0x80); }},
        Damage{"Truncated", [](QByteArray& b) { b.chop(1024); }},
        Damage{"TrailingGarbage", [](QByteArray& b) { b.append(16, '\0'); }},
        Damage{"NoDigestFlag", [](QByteArray& b) { b[23] = 0; }},
        Damage{"Empty", [](QByteArray& b) { b.clear(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EspImage, ImageWithAReworkedDigestButBadChecksumIsRejected)
{
    QByteArray image = sample();
    // The checksum is at 4128 - 33 = 4095. The digest is computed anew over the first 4096 bytes
    // after the change, which leaves the checksum as the one thing wrong; otherwise the digest
    // check could hide a missing checksum check.
    const qsizetype checksumAt = image.size() - 33;
    image[checksumAt] = static_cast<char>(image[checksumAt] ^ 0xFF);
    image.replace(image.size() - 32, 32, sha256(image.left(image.size() - 32)));
    EXPECT_FALSE(parseEspImage(image));
}

TEST(CarriedFirmware, ResourceIsTheReleaseSizedImageOfTheCarriedVersion)
{
    EXPECT_EQ(kf::carriedFirmwareVersion(), QStringLiteral("1050DLK00"));
    QFile resource(kf::firmwareResourcePath(kf::carriedFirmwareVersion()));
    EXPECT_EQ(resource.fileName(), QStringLiteral(":/RCDATAT/1050DLK00"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray image = resource.readAll();
    EXPECT_EQ(image.size(), kReleaseSize);
    const auto info = parseEspImage(image);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, QByteArray("1050DLK00"));
}

}  // namespace
}  // namespace sim
