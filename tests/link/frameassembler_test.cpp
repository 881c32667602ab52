/*
 * Feeds byte streams through FrameAssembler one byte at a time and compares each completed frame,
 * good or bad, with a list. The shared helper feed() turns push() results and frame() contents
 * into comparable Outcomes, which the stream table, the longest-frame test and the idle-pass test
 * all rely on. Assembler state carries over between feed() calls, so one frame may be split across
 * them.
 */
#include "frameassembler.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <vector>

namespace kf {
namespace {

using Step = FrameAssembler::Step;

struct Outcome {
    Step step;
    QByteArray frame;  // upper-case hex with blanks
    // EXPECT_EQ on the vectors needs this comparison, and PrintTo below makes a mismatch readable.
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os)
{
    *os << (o.step == Step::Good ? "Good " : "Bad ") << o.frame.constData();
}

// Steps of None are skipped, so an incomplete frame leaves no trace in the result. The frame is
// copied out as hex right after the push that ended it, before later bytes can change the
// assembler's buffer.
std::vector<Outcome> feed(FrameAssembler& a, const QByteArray& stream)
{
    std::vector<Outcome> out;
    for (const char c : stream) {
        const Step s = a.push(static_cast<uint8_t>(c));
        if (s != Step::None) {
            const auto f = a.frame();
            out.push_back({s, QByteArray(reinterpret_cast<const char*>(f.data()), qsizetype(f.size()))
                                  .toHex(' ')
                                  .toUpper()});
        }
    }
    return out;
}

struct StreamCase {
    // Becomes the test name suffix, so it must be unique and purely alphanumeric for GoogleTest.
    const char* name;
    const char* stream;
    std::vector<Outcome> expected;
};

class AssemblerStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(AssemblerStreamTest, DeliversTheFramesOfTheStream)
{
    FrameAssembler a;
    EXPECT_EQ(feed(a, QByteArray::fromHex(GetParam().stream)), GetParam().expected);
}

const char kEmptyAck[] = "02 00 30 00 03 35 0D";
const char kRomAck[] = "02 00 30 04 90 31 30 35 03 5F 0D";

// The bad cases each break one thing. In MissingEtx the sum 36 does match 02+00+30+00+04, so only
// the ETX check can reject it. In ControlBytesInsideData the length 3 makes 02 0D 03 plain data,
// and the next 03 is the ETX.
INSTANTIATE_TEST_SUITE_P(
    Streams, AssemblerStreamTest,
    ::testing::Values(
        StreamCase{"EmptyData", "02 00 30 00 03 35 0D", {{Step::Good, kEmptyAck}}},
        StreamCase{"NoiseBeforeStx", "FF 0D 03 00 02 00 30 04 90 31 30 35 03 5F 0D", {{Step::Good, kRomAck}}},
        StreamCase{"ControlBytesInsideData", "02 00 30 03 02 0D 03 03 4A 0D",
                   {{Step::Good, "02 00 30 03 02 0D 03 03 4A 0D"}}},
        StreamCase{"BackToBack", "02 00 30 00 03 35 0D 02 00 30 04 90 31 30 35 03 5F 0D",
                   {{Step::Good, kEmptyAck}, {Step::Good, kRomAck}}},
        StreamCase{"WrongSum", "02 00 30 00 03 36 0D", {{Step::Bad, "02 00 30 00 03 36 0D"}}},
        StreamCase{"MissingEtx", "02 00 30 00 04 36 0D", {{Step::Bad, "02 00 30 00 04 36 0D"}}},
        // The byte at the CR position is no CR: the frame and the byte after
        // it (here the next STX) are dropped; hunting resumes after that.
        StreamCase{"NoCrEatsTheNextByte",
                   "02 00 30 00 03 35 0E 02 00 30 00 03 35 0D 02 00 30 00 03 35 0D",
                   {{Step::Good, kEmptyAck}}},
        StreamCase{"BadFrameThenGood", "02 00 30 00 03 00 0D 02 00 30 00 03 35 0D",
                   {{Step::Bad, "02 00 30 00 03 00 0D"}, {Step::Good, kEmptyAck}}},
        StreamCase{"Truncated", "02 00 30 04 90 31", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameAssembler, LongestFrameFits)
{
    QByteArray f;
    f.append(char(0x02)).append(char(0x07)).append('0').append(char(0xFF));
    for (int i = 0; i < 255; ++i)
        f.append(char(i));
    f.append(char(0x03));
    uint8_t sum = 0;
    for (const char c : f)
        sum = uint8_t(sum + uint8_t(c));
    f.append(char(sum)).append(char(0x0D));
    // 4 header bytes, 255 data bytes, ETX, sum and CR make 262, the most a one-byte length allows.
    ASSERT_EQ(f.size(), 262);
    FrameAssembler a;
    const auto out = feed(a, f);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].step, Step::Good);
    EXPECT_EQ(a.frame().size(), 262u);
}

TEST(FrameAssembler, PartialFrameSurvivesAHundredEmptyPassesButNotMore)
{
    const QByteArray head = QByteArray::fromHex("02 00 30");
    const QByteArray tail = QByteArray::fromHex("00 03 35 0D");
    // Both sides of the limit are tried. After 101 passes the head is forgotten, and the tail
    // alone holds no STX, so it yields nothing.
    for (const int passes : {100, 101}) {
        FrameAssembler a;
        a.bytesArrived();
        feed(a, head);
        for (int i = 0; i < passes; ++i)
            a.idlePass();
        a.bytesArrived();
        EXPECT_EQ(feed(a, tail).size(), passes == 100 ? 1u : 0u) << passes << " empty passes";
    }
}

}  // namespace
}  // namespace kf
