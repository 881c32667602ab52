/*
 * Builds answer frames from a code and hex data, runs them through decodeAnswer() and compares the
 * log lines that come out. A table covers the report codes with whole and cut data; a separate
 * test covers frames too short for their layout.
 */
#include "answerdecode.h"
#include "answerdispatch.h"
#include "linktestutil.h"

#include <gtest/gtest.h>

namespace kf {
namespace {

using test::answer;
using test::bytesOf;

// An empty list of lines means the frame must log nothing, which differs from a list holding one
// empty line.
struct DecodeCase {
    const char* name;
    char code;
    const char* data;
    QStringList lines;
};

class ReportDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ReportDecodeTest, LogsTheseLines)
{
    const QByteArray f = answer(GetParam().code, GetParam().data);
    EXPECT_EQ(decodeAnswer(bytesOf(f)).logLines, GetParam().lines);
}

// Clock data after the 03 is BCD: second, minute, hour, day, month, weekday, year. So 07 03 09 17
// 05 05 24 reads 2024/5/17(Fri) 9:3:7. Flag bits above the digits are masked off: month 92 counts
// as 12. The second UID skips one byte and prints the next eight last byte first. Tag fields each
// start with their length: 02 AA BB, then 01 CC.
INSTANTIATE_TEST_SUITE_P(
    Reports, ReportDecodeTest,
    ::testing::Values(
        DecodeCase{"TextReport", 'E', "4D 48 65 6C 6C 6F", {"Hello"}},
        DecodeCase{"TextReportEmpty", 'E', "4D", {""}},
        DecodeCase{"TextReportOtherMarker", 'E', "4E 48 69", {}},
        DecodeCase{"LcdData", 'b', "00", {"LCDB_RWLCDDATA受信"}},
        DecodeCase{"SwInfo", 'b', "01", {"LCDB_SWINFO受信"}},
        DecodeCase{"RtcWrite", 'b', "02", {"LCDB_RWRTCDATA受信"}},
        DecodeCase{"Clock", 'b', "03 07 03 09 17 05 05 24", {"2024/5/17(Fri) 9:3:7 ", "LCDB_RDRTCDATA受信"}},
        DecodeCase{"ClockNoWeekday", 'b', "03 59 59 23 31 12 00 99", {"2099/12/31() 23:59:59 ", "LCDB_RDRTCDATA受信"}},
        DecodeCase{"ClockWeekday7Month92", 'b', "03 00 00 00 01 92 07 00", {"2000/12/1() 0:0:0 ", "LCDB_RDRTCDATA受信"}},
        DecodeCase{"ClockIgnoresHighBits", 'b', "03 80 80 C0 C1 E1 F6 10", {"2010/1/1(Sat) 0:0:0 ", "LCDB_RDRTCDATA受信"}},
        DecodeCase{"DisplayOther", 'b', "04 01 02", {}},
        DecodeCase{"SecondUid", 'I', "00 01 02 03 04 05 06 07 AB", {"UID2: AB07060504030201"}},
        DecodeCase{"TagDebug", 'l', "09 01 02 03 04 05 06 07", {"DEBG: 01 02 03 04 05 0607"}},
        DecodeCase{"TagDebugShort", 'l', "FF 0A", {"DEBG: 0A "}},
        DecodeCase{"TagFields", 'l', "08 02 AA BB 01 CC 03 11 22 33",
                   {"UII  : AA BB ", "data : CC ", "TID  : 11 22 33 "}},
        DecodeCase{"TagFirstFieldEmpty", 'l', "08 00", {"UII  : "}},
        DecodeCase{"TagFieldCutAtEtx", 'l', "08 05 AA", {"UII  : AA "}},
        DecodeCase{"TagSecondFieldCut", 'l', "08 01 AA 04 BB", {"UII  : AA ", "data : BB "}},
        DecodeCase{"TagLowType", 'l', "07 01 02", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReportDecode, ShortFramesNeverReadPastTheirEnd)
{
    // Data shorter than the layouts: decoded from what is there; positions
    // past the frame read as 0 (the sanitizer build checks the reads).
    const QStringList uid = decodeAnswer(bytesOf(answer('I'))).logLines;
    ASSERT_EQ(uid.size(), 1);
    // The last four digits are left out of the comparison: printed in reverse, they are the
    // frame's own 0D and checksum.
    EXPECT_TRUE(uid[0].startsWith(QStringLiteral("UID2: 000000000000")));
    EXPECT_EQ(uid[0].size(), 6 + 16);
    EXPECT_TRUE(clockLine(bytesOf(answer('b', "03"))).startsWith(QStringLiteral("2000/")));
    EXPECT_TRUE(decodeAnswer(bytesOf(answer('l'))).logLines.isEmpty());
}

}  // namespace
}  // namespace kf
