/*
 * Compares frames from buildFrame with wire bytes written out by hand, then checks FrameSum and
 * hexDump on their own. A frame is STX, ID, code, data length, data, ETX, sum and CR. The hex text
 * literals hold the expected sum, so builder and checksum cannot agree on the same mistake.
 */
#include "frame.h"

#include <gtest/gtest.h>

namespace kf {
namespace {

struct BuildCase {
    uint8_t id;
    char code;
    const char* data;
    const char* frame;
};

class BuildFrameTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildFrameTest, MatchesTheWireBytes)
{
    const BuildCase& c = GetParam();
    const QByteArray f = buildFrame(c.id, static_cast<uint8_t>(c.code), QByteArray::fromHex(c.data));
    EXPECT_EQ(f.toHex(' ').toUpper(), QByteArray(c.frame));
    // The sum sits just before the CR, hence size() - 2.
    EXPECT_EQ(FrameSum(reinterpret_cast<const uint8_t*>(f.constData())), uint8_t(f.at(f.size() - 2)));
}

INSTANTIATE_TEST_SUITE_P(Commands, BuildFrameTest,
    ::testing::Values(BuildCase{0, 'E', "0A", "02 00 45 01 0A 03 55 0D"},
                      BuildCase{0, 'E', "90", "02 00 45 01 90 03 DB 0D"},
                      BuildCase{0, 'E', "93", "02 00 45 01 93 03 DE 0D"},
                      BuildCase{0, 'E', "0B0201", "02 00 45 03 0B 02 01 03 5B 0D"},
                      BuildCase{0, 'E', "0371", "02 00 45 02 03 71 03 C0 0D"},
                      BuildCase{0, '0', "", "02 00 30 00 03 35 0D"},
                      // the sum wraps at 8 bits; the ID takes part in it
                      BuildCase{0xFF, 'E', "FFFF", "02 FF 45 02 FF FF 03 49 0D"}));

TEST(FrameSum, AddsStxThroughEtxOnly)
{
    // 02+00+45+01+90+03 gives DB. The zero in the sum slot, the CR and the stray 77 would show up
    // if they were added.
    const uint8_t f[] = {0x02, 0x00, 0x45, 0x01, 0x90, 0x03, 0x00, 0x0D, 0x77};
    EXPECT_EQ(FrameSum(f), 0xDB);
}

TEST(HexDump, TwoUpperDigitsAndABlankPerByte)
{
    EXPECT_EQ(hexDump(QByteArray::fromHex("020045ab")), QStringLiteral("02 00 45 AB "));
    EXPECT_EQ(hexDump(QByteArray()), QString());
}

}  // namespace
}  // namespace kf
