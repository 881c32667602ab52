/*
 * Checks the simulated board's protocol in memory, with no port or window involved. Request bytes
 * go through a FrameReader, which cuts them into frames, and BoardModel::handle turns each frame
 * into answer frames plus an effect such as a restart or a pulled cable. The model only asks for
 * such an effect; the tests carry out a restart themselves with completeRestart. Options given to
 * applyOption before the model is built select the faults, and uploadFinished covers the report
 * that follows an upload. Expected frames are written out in full, so a change of layout or
 * checksum shows up as a text difference.
 */
#include "boardmodel.h"
#include "options.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

// QByteArray::fromHex skips characters that are not hex digits, which is why the frames can be
// written with spaces.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Feeds hex bytes through the board's receiver and model; the answers as hex.
QString answerTo(BoardModel& model, const char* request, BoardModel::Effect* effect = nullptr)
{
    // The reader lives for one call, so half a frame is not carried over to the next one; state
    // kept in the model is. A test of split frames needs a reader of its own.
    FrameReader reader;
    QStringList out;
    for (const auto& frame : reader.push(hex(request))) {
        const auto reply = model.handle(frame);
        for (const QByteArray& f : reply.frames)
            out << QString::fromLatin1(f.toHex(' ').toUpper());
        // Written only when a frame was handled, and with several frames the last one's effect
        // stays. Callers therefore initialise their variable first.
        if (effect)
            *effect = reply.effect;
    }
    return out.join(QLatin1String(" | "));
}

struct Exchange {
    const char* name;
    const char* request;
    // Upper-case hex with single spaces, several frames joined by " | ", exactly as answerTo
    // prints them; no answer is the empty string.
    const char* answer;
};

class CommandTable : public ::testing::TestWithParam<Exchange> {};

TEST_P(CommandTable, AnswersInTheLayoutTheToolDecodes)
{
    // A new board for each row, so a mode set by one row cannot change the answer expected by
    // another.
    BoardModel model{SimConfig{}};
    EXPECT_EQ(answerTo(model, GetParam().request), QString::fromLatin1(GetParam().answer));
}

// A frame is 02, ID, command, data count, data, 03, checksum, 0D. The checksum is the low byte of
// the sum from 02 through 03: for GetMode 02+00+45+01+00+03 = 4B. Numbers travel low byte first,
// so A0 0C is port 0x0CA0 = 3232 and 01 0A 00 7F is 127.0.10.1. GetMode sends the port before the
// address, ApInfo the address before the port. Refusals use command byte 31 with a code: 41 for a
// malformed frame or wrong data count, 42 for the checksum, 43 for the ID, 44 for an unknown
// request.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTable,
    ::testing::Values(
        // Mode word at [5..8], station flag [7], update port [9..10], address [11..14].
        Exchange{"GetMode", "02 00 45 01 00 03 4B 0D", "02 00 30 0B 00 02 01 00 00 A0 0C 01 0A 00 7F 03 79 0D"},
        Exchange{"SetMode", "02 00 45 03 01 00 00 03 4E 0D", "02 00 30 01 01 03 37 0D"},
        Exchange{"WifiSsid", "02 00 45 02 03 02 03 51 0D", "02 00 30 08 03 02 6C 69 6E 65 2D 33 03 4A 0D"},
        Exchange{"WifiPassword", "02 00 45 02 03 03 03 52 0D",
                 "02 00 30 0E 03 03 6C 69 6E 65 33 2D 73 65 63 72 65 74 03 D7 0D"},
        Exchange{"TcpIpBlock", "02 00 45 02 03 04 03 53 0D",
                 "02 00 30 1B 03 04 20 00 FF FF FF 88 13 64 00 A8 C0 70 17 "
                 "01 00 A8 C0 01 00 A8 C0 08 08 08 08 03 54 0D"},
        Exchange{"ApInfo", "02 00 45 02 03 71 03 C0 0D",
                 "02 00 30 13 03 71 01 0A 00 7F A0 0C 58 42 2D 52 4D 33 31 2D 4F 54 41 03 CD 0D"},
        Exchange{"TargetId", "02 00 45 01 05 03 50 0D", "02 00 30 07 05 00 00 00 00 A7 31 03 19 0D"},
        Exchange{"Restart", "02 00 45 01 0A 03 55 0D", "02 00 30 01 0A 03 40 0D"},
        Exchange{"OtaStart", "02 00 45 03 0B 02 01 03 5B 0D", "02 00 30 01 0B 03 41 0D"},
        Exchange{"RomVersion", "02 00 45 01 90 03 DB 0D", "02 00 30 0A 90 31 30 34 30 44 4C 4B 30 30 03 CF 0D"},
        Exchange{"ModelName", "02 00 45 01 93 03 DE 0D",
                 "02 00 30 0E 93 58 42 2D 52 4D 33 31 20 72 65 76 2E 42 03 7D 0D"},
        // The board is strict about what it is sent.
        Exchange{"BadSum", "02 00 45 01 90 03 DC 0D", "02 00 31 01 42 03 79 0D"},
        Exchange{"NoEtx", "02 00 45 01 90 04 DB 0D", "02 00 31 01 41 03 78 0D"},
        Exchange{"NoCr", "02 00 45 01 90 03 DB 0A", "02 00 31 01 41 03 78 0D"},
        Exchange{"WrongId", "02 01 45 01 90 03 DC 0D", "02 00 31 01 43 03 7A 0D"},
        Exchange{"UnknownCommand", "02 00 46 01 90 03 DC 0D", "02 00 31 01 44 03 7B 0D"},
        Exchange{"UnknownSubCommand", "02 00 45 01 77 03 C2 0D", "02 00 31 01 44 03 7B 0D"},
        Exchange{"UnknownParameter", "02 00 45 02 03 09 03 58 0D", "02 00 31 01 44 03 7B 0D"},
        Exchange{"WrongDataCount", "02 00 45 02 00 00 03 4C 0D", "02 00 31 01 41 03 78 0D"},
        Exchange{"NoData", "02 00 45 00 03 4A 0D", "02 00 31 01 41 03 78 0D"},
        // Noise before the STX is skipped; two frames in one delivery are both served.
        Exchange{"NoiseThenTwoFrames", "FF 0D 03 02 00 45 01 0A 03 55 0D 02 00 45 01 90 03 DB 0D",
                 "02 00 30 01 0A 03 40 0D | 02 00 30 0A 90 31 30 34 30 44 4C 4B 30 30 03 CF 0D"}),
    [](const auto& info) { return std::string(info.param.name); });

// A serial line may deliver a frame in pieces. The cut here falls before the data count, so the
// reader has to wait without yet knowing the frame's length.
TEST(BoardModel, FrameSplitAcrossDeliveriesIsAssembled)
{
    BoardModel model{SimConfig{}};
    FrameReader reader;
    EXPECT_TRUE(reader.push(hex("02 00 45")).empty());
    EXPECT_TRUE(reader.inFrame());
    const auto frames = reader.push(hex("01 0A 03 55 0D"));
    ASSERT_EQ(frames.size(), 1u);
    // value(0) gives an empty array when there is no answer, so a missing frame fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(model.handle(frames[0]).frames.value(0), hex("02 00 30 01 0A 03 40 0D"));
}

// The ID counts in the checksum: with ID 7 both the request's and the answer's sums are 7 higher
// than in the RomVersion row, DB becoming E2 and CF becoming D6.
TEST(BoardModel, AnswersCarryTheBoardsOwnId)
{
    SimConfig config;
    ASSERT_TRUE(applyOption(config, "id=7"));
    BoardModel model{config};
    EXPECT_EQ(answerTo(model, "02 07 45 01 90 03 E2 0D"),
              "02 07 30 0A 90 31 30 34 30 44 4C 4B 30 30 03 D6 0D");
}

// The model keeps two modes: the stored one, which the mode query reports, and the active one,
// which takes it over only on restart. After storing 0 the query already answers 00 00 while
// activeMode is still 0x0102.
TEST(BoardModel, StoredModeIsReportedAtOnceAndRunsAfterRestart)
{
    BoardModel model{SimConfig{}};
    answerTo(model, "02 00 45 03 01 00 00 03 4E 0D");
    EXPECT_EQ(answerTo(model, "02 00 45 01 00 03 4B 0D"), "02 00 30 0B 00 00 00 00 00 A0 0C 01 0A 00 7F 03 76 0D");
    EXPECT_EQ(model.state().activeMode, 0x0102);
    BoardModel::Effect effect{};
    answerTo(model, "02 00 45 01 0A 03 55 0D", &effect);
    EXPECT_EQ(effect, BoardModel::Effect::Restart);
    // Handling the restart command only returned the effect; this call is what makes the stored
    // mode active.
    model.completeRestart();
    EXPECT_EQ(model.state().activeMode, 0);
}

// Once the PC has joined, bytes [7] and [8] of the mode answer both turn to 01, which raises the
// checksum from 79 to 7B. The mode word stays 0x0102, and a restart clears the joined flag and the
// update mode together.
TEST(BoardModel, UpdateModeReportsTheJoinedStationAndEndsWithRestart)
{
    BoardModel model{SimConfig{}};
    BoardModel::Effect effect{};
    answerTo(model, "02 00 45 03 0B 02 01 03 5B 0D", &effect);
    EXPECT_EQ(effect, BoardModel::Effect::StartOta);
    model.setPcJoined(true);
    EXPECT_EQ(answerTo(model, "02 00 45 01 00 03 4B 0D"), "02 00 30 0B 00 02 01 01 01 A0 0C 01 0A 00 7F 03 7B 0D");
    model.completeRestart();
    EXPECT_FALSE(model.state().pcJoined);
    EXPECT_FALSE(model.state().otaMode);
}

// With no text the data count is 2, just the sub-command 03 and the parameter 02 echoed back.
TEST(BoardModel, EmptyWifiTextIsAnsweredWithoutText)
{
    SimConfig config;
    ASSERT_TRUE(applyOption(config, "wifi-ssid="));
    BoardModel model{config};
    EXPECT_EQ(answerTo(model, "02 00 45 02 03 02 03 51 0D"), "02 00 30 02 03 02 03 3C 0D");
}

struct ScenarioCase {
    // Written as applyOption takes it, without leading dashes.
    const char* option;
    const char* request;
    const char* answer;
};

class ScenarioTable : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(ScenarioTable, ChangesTheAnswer)
{
    SimConfig config;
    ASSERT_TRUE(applyOption(config, QString::fromLatin1(GetParam().option)));
    BoardModel model{config};
    EXPECT_EQ(answerTo(model, GetParam().request), QString::fromLatin1(GetParam().answer));
}

// A bare nack refuses with code 44, and a second part such as 0x46 replaces that code. The
// nack=0x01 row sends a ROM version query to show that other sub-commands are still served.
// Checksum D0 appears twice for different reasons: in the bad-sum row it is the right CF plus one,
// while in the rom=1050DLK00 row it is correct, because '5' is one higher than '4'.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, ScenarioTable,
    ::testing::Values(
        ScenarioCase{"silent", "02 00 45 01 90 03 DB 0D", ""},
        ScenarioCase{"nack=0x90", "02 00 45 01 90 03 DB 0D", "02 00 31 01 44 03 7B 0D"},
        ScenarioCase{"nack=0x01:0x46", "02 00 45 03 01 00 00 03 4E 0D", "02 00 31 01 46 03 7D 0D"},
        ScenarioCase{"nack=0x01", "02 00 45 01 90 03 DB 0D", "02 00 30 0A 90 31 30 34 30 44 4C 4B 30 30 03 CF 0D"},
        ScenarioCase{"bad-sum=0x90", "02 00 45 01 90 03 DB 0D", "02 00 30 0A 90 31 30 34 30 44 4C 4B 30 30 03 D0 0D"},
        ScenarioCase{"model=XB-RM32", "02 00 45 01 93 03 DE 0D", "02 00 30 08 93 58 42 2D 52 4D 33 32 03 9B 0D"},
        ScenarioCase{"no-target-id", "02 00 45 01 05 03 50 0D", "02 00 30 01 05 03 3B 0D"},
        ScenarioCase{"rom=1050DLK00", "02 00 45 01 90 03 DB 0D", "02 00 30 0A 90 31 30 35 30 44 4C 4B 30 30 03 D0 0D"},
        ScenarioCase{"mode=0", "02 00 45 01 00 03 4B 0D", "02 00 30 0B 00 00 00 00 00 A0 0C 01 0A 00 7F 03 76 0D"},
        ScenarioCase{"unplug=0x0B", "02 00 45 03 0B 02 01 03 5B 0D", ""}));

// The model has no cable of its own, so it can only return the wish to pull it; the caller has to
// act on it.
TEST(BoardModel, UnplugScenarioAsksToPullTheCable)
{
    SimConfig config;
    ASSERT_TRUE(applyOption(config, "unplug=0x90"));
    BoardModel model{config};
    BoardModel::Effect effect{};
    answerTo(model, "02 00 45 01 90 03 DB 0D", &effect);
    EXPECT_EQ(effect, BoardModel::Effect::Unplug);
}

// The second ROM version query is the one after the update's restart.
TEST(BoardModel, TriggersFireOnTheNthReceiptOfTheirSubCommand)
{
    const char* romQuery = "02 00 45 01 90 03 DB 0D";
    const QString romAnswer = "02 00 30 0A 90 31 30 34 30 44 4C 4B 30 30 03 CF 0D";
    // The last part is the receipt that fires the trigger, counted from 1. In nack it follows the
    // refusal code, hence three parts there and two in the others.
    for (const char* option : {"unplug=0x90:2", "silent-from=0x90:2", "nack=0x90:0x44:2"}) {
        SimConfig config;
        ASSERT_TRUE(applyOption(config, option));
        BoardModel model{config};
        BoardModel::Effect effect{};
        EXPECT_EQ(answerTo(model, romQuery, &effect), romAnswer) << option;
        EXPECT_EQ(effect, BoardModel::Effect::None) << option;
        // Goes to the same model, because the count of receipts is kept there. Only nack still
        // sends a frame this time; the other two leave the request unanswered.
        const QString second = answerTo(model, romQuery, &effect);
        EXPECT_EQ(second, QString(option).startsWith("nack") ? "02 00 31 01 44 03 7B 0D" : "") << option;
        EXPECT_EQ(effect == BoardModel::Effect::Unplug, QString(option).startsWith("unplug")) << option;
    }
    // Without a number the trigger fires on the first receipt. The silence then covers other
    // sub-commands too, as the ROM version query below shows.
    SimConfig config;
    ASSERT_TRUE(applyOption(config, "silent-from=0x93"));
    BoardModel model{config};
    EXPECT_EQ(answerTo(model, "02 00 45 01 93 03 DE 0D"), "");
    EXPECT_EQ(answerTo(model, romQuery), "") << "silence lasts";
}

// One upload result: whether the image arrived good, the frame the board then sends (empty for
// none) and the version it holds afterwards.
struct ReportCase {
    const char* option;
    bool imageGood;
    const char* report;
    const char* romAfter;
};

class ReportTable : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportTable, UploadResultIsReportedAsTheScenarioSays)
{
    SimConfig config;
    ASSERT_TRUE(applyOption(config, QString::fromLatin1(GetParam().option)));
    BoardModel model{config};
    // uploadFinished both returns the report and updates the stored version, so the two are
    // checked separately: a board can take the image and still say nothing.
    const auto frames = model.uploadFinished(GetParam().imageGood, "1050DLK00");
    EXPECT_EQ(QString::fromLatin1(frames.value(0).toHex(' ').toUpper()), QString::fromLatin1(GetParam().report));
    EXPECT_EQ(model.state().romVersion, QByteArray(GetParam().romAfter));
}

// The report's data is plain text, 4F 4B for "OK" and 42 52 for "BR". After "BR" the old version
// 1040DLK00 stays, even if the image was good. With report=none and report=unplug the new version
// is in place although no report is sent. version-after leaves the report at "OK" and changes only
// the version the board holds.
INSTANTIATE_TEST_SUITE_P(Reports, ReportTable,
                         ::testing::Values(ReportCase{"report=auto", true, "02 00 44 02 4F 4B 03 E5 0D", "1050DLK00"},
                                           ReportCase{"report=auto", false, "02 00 44 02 42 52 03 DF 0D", "1040DLK00"},
                                           ReportCase{"report=br", true, "02 00 44 02 42 52 03 DF 0D", "1040DLK00"},
                                           ReportCase{"report=none", true, "", "1050DLK00"},
                                           ReportCase{"report=unplug", true, "", "1050DLK00"},
                                           ReportCase{"version-after=1050dlk00", true, "02 00 44 02 4F 4B 03 E5 0D",
                                                      "1050dlk00"}));

// --once: the update's fault spoils the first update only.
TEST(BoardModel, FaultOnceSpoilsOnlyTheFirstUpdate)
{
    for (const char* fault : {"report=br", "version-after=1050DLK01"}) {
        SCOPED_TRACE(fault);
        SimConfig config;
        ASSERT_TRUE(applyOption(config, QString::fromLatin1(fault)));
        ASSERT_TRUE(applyOption(config, QStringLiteral("once")));
        BoardModel model{config};
        const QByteArray ok = hex("02 00 44 02 4F 4B 03 E5 0D");
        const auto first = model.uploadFinished(true, "1050DLK00");
        // Each fault shows in a different half: report=br sends a frame other than OK, while
        // version-after reports OK but leaves 1050DLK01.
        EXPECT_TRUE(first.value(0) != ok || model.state().romVersion != "1050DLK00");
        EXPECT_EQ(model.uploadFinished(true, "1050DLK00").value(0), ok);
        EXPECT_EQ(model.state().romVersion, QByteArray("1050DLK00"));
    }
}

// Each layout starts with a type byte. The clock follows its 03 with seconds, minutes and hours,
// and ends in the two-digit year; the digits are packed decimal, so day 17 is sent as 0x17 and
// 2024 as 0x24. The UID follows its 00 in reversed byte order.
TEST(BoardModel, ReportFramesCarryTheDecodersLayouts)
{
    EXPECT_EQ(textReportData("hi"), hex("4D 68 69"));
    // 2024/5/17(Fri) 9:3:7
    EXPECT_EQ(clockReportData(2024, 5, 17, 5, 9, 3, 7), hex("03 07 03 09 17 05 05 24"));
    EXPECT_EQ(uidReportData(hex("01 02 03 04 05 06 07 08")), hex("00 08 07 06 05 04 03 02 01"));
    // After the type byte 08 each part is preceded by its length: 02 AA BB, then 00 for the empty
    // part, then 01 CC.
    EXPECT_EQ(tagReportData(hex("AA BB"), {}, hex("CC")), hex("08 02 AA BB 00 01 CC"));
}

class BadOptions : public ::testing::TestWithParam<const char*> {};

// A refusal has to fill in the error text as well as return false, so that the user can be told
// what was wrong.
TEST_P(BadOptions, AreRefusedWithAReason)
{
    SimConfig config;
    QString error;
    EXPECT_FALSE(applyOption(config, QString::fromLatin1(GetParam()), &error));
    EXPECT_FALSE(error.isEmpty());
}

// The values sit just outside what is accepted: 0x100 does not fit a byte, 70000 does not fit a
// 16-bit port, and receipt number 0 does not exist as counting starts at 1. A flag such as silent
// takes no value, whereas nack and silent-from need one. The two ip rows are ordinary network
// addresses, while a loopback address is accepted.
INSTANTIATE_TEST_SUITE_P(Options, BadOptions,
                         ::testing::Values("no-such-option", "silent=1", "nack", "nack=0x100", "nack=1:2:0", "nack=1:2:3:4",
                                           "report=maybe", "auth=rot13", "ip=192.168.0.1", "ip=10.0.0.1",
                                           "ota-port=70000", "slow=-5", "target-id=zz", "unplug=0x90:0", "silent-from=0x90:x",
                                           "silent-from"));

TEST(BoardModel, ArbitraryBytesOnlyEverGetWellFormedFrames)
{
    // Model and reader last for all rounds, so a frame begun in one chunk can be completed by the
    // next.
    BoardModel model{SimConfig{}};
    FrameReader reader;
    // A fixed start value makes every run produce the same bytes, so a failure can be repeated.
    // The arithmetic relies on unsigned 32-bit wrap-around, and the top byte is taken because the
    // low bits of such a generator repeat after short periods.
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<char>(state >> 24);
    };
    int answered = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray chunk;
        // Mostly STX-led garbage, so that many pieces parse as frames of some length.
        chunk.append(round % 3 ? char(0x02) : next());
        // Adds 0 to 39 bytes, so chunks range from a lone first byte to enough for several short
        // frames.
        for (int i = 0, n = (round * 7) % 40; i < n; ++i)
            chunk.append(next());
        for (const auto& frame : reader.push(chunk)) {
            for (const QByteArray& f : model.handle(frame).frames) {
                ++answered;
                // The 7 bytes besides the data are 02, ID, command, count, 03, checksum and 0D; a
                // count of 0A gives 17 bytes. The cast matters where char is signed, as a count of
                // 80 or more would turn negative.
                ASSERT_EQ(f.size(), static_cast<uint8_t>(f[3]) + 7);
                ASSERT_EQ(static_cast<uint8_t>(f[f.size() - 3]), 0x03);
                ASSERT_EQ(static_cast<uint8_t>(f[f.size() - 1]), 0x0D);
            }
        }
    }
    // Without this the test would also pass if the garbage never formed a frame and nothing had
    // been checked.
    EXPECT_GT(answered, 100);
}

TEST(Options, LoopbackAddressIsTakenAsTheBoardsAddress)
{
    SimConfig config;
    ASSERT_TRUE(applyOption(config, "ip=127.3.4.5"));
    EXPECT_EQ(config.board.ipAddr, 0x7F030405u);
}

}  // namespace
}  // namespace sim
