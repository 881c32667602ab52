/*
 * Runs the whole link against a board simulated in memory, on a virtual clock, so waits of many
 * seconds cost no real time. boardAnswers() sets up replies to commands, while boardSends()
 * delivers bytes unasked. Sending clears FAnswerCode; received frames set it again from either the
 * arrival of bytes or the receive tick, and the wait methods watch for the outcome. Further tests
 * cover opening and reopening the port, message boxes and time-outs.
 */
#include "linkfixture.h"

namespace kf {
namespace {

using test::answer;

class LinkTest : public test::LinkFixture {};

// Start 02, id 00, code 30 ('0', an ACK), length 04, four data bytes, end 03, checksum, 0D. The
// checksum is the low byte of the sum of everything before it: 02+00+30+04+90+31+30+35+03 is 15F,
// so 5F.
const QByteArray kRomAck = QByteArray::fromHex("02 00 30 04 90 31 30 35 03 5F 0D");

TEST_F(LinkTest, RomVersionRoundTrip)
{
    create();
    ASSERT_TRUE(link->IsLinkOpen());
    boardAnswers({kRomAck});
    link->SendRomVersionQuery();
    EXPECT_TRUE(link->WaitAnswer());
    EXPECT_EQ(boardGot, QByteArray::fromHex("02 00 45 01 90 03 DB 0D"));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(link->FAnswer.data()), kRomAck.size()), kRomAck);
    EXPECT_EQ(link->FAnswerCode, 2);
    EXPECT_LT(clock.elapsed(), 2000u);
}

TEST_F(LinkTest, AnAnswerIsTakenInTheMillisecondItArrivesNotAtTheNextTick)
{
    create();
    boardAnswers({kRomAck, kRomAck});
    clock.advance(Millis(7));  // off the receive timer's beat
    for (int i = 0; i < 2; ++i) {
        const uint32_t sent = clock.tickCount();
        link->SendRomVersionQuery();
        EXPECT_TRUE(link->WaitAnswer());
        // The virtual time has not moved, so the arrival itself started the pass and not the
        // timer.
        EXPECT_EQ(clock.tickCount(), sent) << "round " << i;
    }
}

TEST_F(LinkTest, BytesAPassTurnedAwayAreServedByTheNextTick)
{
    create();
    link->FInReceive = 1;  // a pass is running (its box is open)
    boardSends(kRomAck);
    // Delivers the arrival notice without moving the time, so no tick can take part yet.
    clock.pumpEvents(Millis(0));
    EXPECT_EQ(link->FAnswerCode, 0);
    // No new bytes arrive after this, so nothing but the tick can start the pass that takes the
    // waiting ones.
    link->FInReceive = 0;
    clock.advance(kTick);
    EXPECT_EQ(link->FAnswerCode, 2);
}

// Some serial drivers (Wine's ports on a pseudo-terminal among them) never
// announce arriving bytes: the receive tick asks for them.
TEST_F(LinkTest, AnswersADriverNeverAnnouncesArriveWithTheTick)
{
    create();
    static_cast<MemoryPort*>(link->transport())->setArrivalsUnannounced(true);
    boardAnswers({kRomAck});
    clock.advance(Millis(7));  // off the receive timer's beat
    link->SendRomVersionQuery();
    EXPECT_TRUE(link->WaitAnswer());
    EXPECT_EQ(link->FAnswerCode, 2);
    EXPECT_EQ(clock.tickCount() % kTick.count(), 0u) << "taken at a tick";
    EXPECT_LE(clock.elapsed(), 7u + kTick.count());
}

TEST_F(LinkTest, CommandsCarryTheIdNumber)
{
    create();
    link->FIdNo = 0x12;
    // The id is part of the checksum: 02+12+45+01+0A+03 is 67.
    EXPECT_EQ(link->BuildCommand(QByteArray::fromHex("0A")), QByteArray::fromHex("02 12 45 01 0A 03 67 0D"));
}

TEST_F(LinkTest, ModelNameQueryLogsItsHeadingAndDumpWhenLogging)
{
    create();
    enableLog();
    link->SendModelNameQuery();
    clock.advance(Millis(100));
    EXPECT_TRUE(log.lines.contains(QStringLiteral("機種名（ModelName）の取得")));
    EXPECT_TRUE(log.lines.contains(QStringLiteral("02 00 45 01 93 03 DE 0D ")));
}

TEST_F(LinkTest, WaitAnswerTimesOutAfterTwoSeconds)
{
    create();
    link->FLogEnabled = 1;
    link->SendRomVersionQuery();
    EXPECT_FALSE(link->WaitAnswer());
    EXPECT_GE(clock.elapsed(), 2000u);
    EXPECT_LT(clock.elapsed(), 2100u);
    EXPECT_EQ(log.lines.last(), QStringLiteral("レスポンス待ち　タイムオーバー"));
}

TEST_F(LinkTest, WaitAnswerOnNackWithErrorZeroShowsTheMessage)
{
    create();
    // FLogEnabled alone gives the command dump and the decoded texts; the RX dumps and headings
    // seen in other tests come with enableLog().
    link->FLogEnabled = 1;
    boardAnswers({answer('1', "00")});
    link->SendRomVersionQuery();
    EXPECT_FALSE(link->WaitAnswer());
    // The list ends with the NACK line and has no time-out line: the NACK ended the wait.
    EXPECT_EQ(log.lines, (QStringList{"02 00 45 01 90 03 DB 0D ", "??? NACK受信", "NACK 受信"}));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, QStringLiteral("NACK : 0x00"));
}

TEST_F(LinkTest, WaitAnswerOnOtherNackShowsNothing)
{
    create();
    boardAnswers({answer('1', "44")});
    link->SendRomVersionQuery();
    // Error 44 also ends the wait as a failure, but the message box is kept for error 00.
    EXPECT_FALSE(link->WaitAnswer());
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(log.lines.isEmpty());  // logging is off
}

TEST_F(LinkTest, WaitAnswerCodeIsNotEndedByANack)
{
    create();
    link->FLogEnabled = 1;
    boardAnswers({answer('1', "41")});
    link->SendFrame(link->BuildCommand(QByteArray::fromHex("00")));
    EXPECT_FALSE(link->WaitAnswerCode(2, 5000));
    EXPECT_GE(clock.elapsed(), 5000u);
    // The NACK's text is logged, then the wait runs its full time. There is no command dump
    // because the frame went out through SendFrame() directly and not through a query method.
    EXPECT_EQ(log.lines, (QStringList{"データ数エラー", "レスポンス待ち　タイムオーバー"}));
}

TEST_F(LinkTest, WaitAnswerCodeSeesALateAck)
{
    create();
    link->SendFrame(link->BuildCommand(QByteArray::fromHex("00")));
    // Running out of time does not withdraw the command, so its answer is still accepted
    // afterwards.
    EXPECT_FALSE(link->WaitAnswerCode(2, 1000));
    boardSends(answer('0', "00 05 00 00 00"));  // late, nothing sent since
    EXPECT_TRUE(link->WaitAnswerCode(2, 1000));
}

TEST_F(LinkTest, WaitAnswerCodeReturnsAtOnceWhenTheCodeIsAlreadyThere)
{
    create();
    // No command has been sent yet, so there is nothing the ACK would have to match.
    boardSends(kRomAck);
    clock.advance(Millis(100));
    ASSERT_EQ(link->FAnswerCode, 2);
    const uint64_t before = clock.elapsed();
    EXPECT_TRUE(link->WaitAnswerCode(2, 45000));
    EXPECT_LE(clock.elapsed() - before, 50u);
}

TEST_F(LinkTest, AckThenUpdateReportStillReadsAsAck)
{
    create();
    boardAnswers({kRomAck + answer('D', "4F 4B")});
    link->SendRomVersionQuery();
    EXPECT_TRUE(link->WaitAnswer());
    // Both frames come in together and the report's 3 replaces the ACK's 2 before the wait looks.
    // WaitAnswer() therefore cannot rely on FAnswerCode alone to recognise the ACK.
    EXPECT_EQ(link->FAnswerCode, 3);
    EXPECT_EQ(link->FUpdateReported, 1);
    EXPECT_EQ(link->FUpdateOk, 1);
}

TEST_F(LinkTest, BrokenUpdateReport)
{
    create();
    // Set to 1 first, so that the 0 below must come from the "BR" report.
    link->FUpdateOk = 1;
    boardSends(answer('D', "42 52"));
    clock.advance(Millis(100));
    EXPECT_EQ(link->FUpdateReported, 1);
    EXPECT_EQ(link->FUpdateOk, 0);
}

TEST_F(LinkTest, AReportDoesNotPassAnEarlierAckOffAsTheAnswer)
{
    create();
    // This ACK is taken before the command goes out. If its stored answer still counted after the
    // send, the wait below would wrongly succeed.
    boardSends(kRomAck);
    clock.advance(Millis(100));
    boardAnswers({answer('b', "01")});  // a report instead of an answer
    link->SendRomVersionQuery();
    EXPECT_FALSE(link->WaitAnswer());
    EXPECT_EQ(link->FAnswerCode, 10);
}

TEST_F(LinkTest, BadSumIsLoggedAndConfirmedAndDoesNotEndTheWait)
{
    create();
    link->FLogEnabled = 1;
    // The right checksum would be C6 (02+00+30+01+90+03); the frame carries 00.
    boardAnswers({QByteArray::fromHex("02 00 30 01 90 03 00 0D")});
    link->SendRomVersionQuery();
    EXPECT_FALSE(link->WaitAnswer());
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, QStringLiteral("SUM EEROR: 02 00 30 01 90 03 00 "));
    EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Question);
    EXPECT_EQ(prompter.messages[0].buttons, MsgButtons::Yes);
    EXPECT_TRUE(log.lines.contains(QStringLiteral("SUM EEROR")));
}

// Runs code while a message box is up, as the real modal box's event loop
// would run timer ticks.
class ReentrantPrompter final : public Prompter {
public:
    std::function<void()> whileShown;
    int shown = 0;
    MsgAnswer message(const MessageRequest&) override
    {
        ++shown;
        if (whileShown)
            whileShown();
        return MsgAnswer::Yes;
    }
    int exec(QDialog&) override { return 0; }
    void beep() override {}
};

TEST_F(LinkTest, PassesDoNotNestInsideTheSumErrorBox)
{
    create();
    ReentrantPrompter boxes;
    PrompterOverride useBoxes(boxes);
    // Neither a valid code nor the expected 0, so a box that never ran its callback is noticed.
    int codeSeenInBox = -1;
    boxes.whileShown = [&] {
        link->ProcessReceived();  // must return at once
        codeSeenInBox = link->FAnswerCode;
    };
    // The first frame has checksum 00 instead of 35. The good answer comes in the same batch and
    // is already waiting while the box is up.
    boardSends(QByteArray::fromHex("02 00 30 00 03 00 0D") + answer('0'));
    clock.advance(Millis(100));
    EXPECT_EQ(boxes.shown, 1);
    EXPECT_EQ(codeSeenInBox, 0);        // the good frame behind was not taken by a nested pass
    EXPECT_EQ(link->FAnswerCode, 2);    // but by the running pass after the box
}

TEST_F(LinkTest, ReceivedBytesAreDumpedPerPass)
{
    create();
    enableLog();
    boardSends(QByteArray::fromHex("FF 02 00 30 00 03 35 0D"));
    clock.advance(Millis(100));
    // The dump shows the raw bytes of the pass, including the stray FF in front of the frame.
    EXPECT_EQ(log.lines, QStringList{"RX:FF 02 00 30 00 03 35 0D "});
}

TEST_F(LinkTest, FrameSplitOverPassesIsAssembled)
{
    create();
    const QByteArray f = answer('0', "11 22");
    boardSends(f.left(3));
    // Three seconds of silence stay within the idle countdown, so the first three bytes are kept.
    clock.advance(Millis(3000));
    boardSends(f.mid(3));
    clock.advance(Millis(100));
    EXPECT_EQ(link->FAnswerCode, 2);
}

TEST_F(LinkTest, PartialFrameIsDroppedAfterTheIdleCountdown)
{
    create();
    const QByteArray f = answer('0', "11 22");
    boardSends(f.left(3));
    clock.advance(Millis(6000));  // more than 101 empty passes
    boardSends(f.mid(3));
    clock.advance(Millis(100));
    // The first three bytes are gone, and the rest does not make up the answer by itself.
    EXPECT_EQ(link->FAnswerCode, 0);
}

TEST_F(LinkTest, UnknownAnswerCodeIsLoggedAsFormatError)
{
    create();
    link->FLogEnabled = 1;
    boardSends(answer('Q'));
    clock.advance(Millis(100));
    EXPECT_EQ(log.lines, QStringList{"レスポンスフォーマットエラー"});
    EXPECT_EQ(link->FAnswerCode, 0);
}

TEST_F(LinkTest, ReportsStayOutOfTheLogWhenLoggingIsOff)
{
    create();
    // Three reports in one batch: each is still processed, and FAnswerCode ends with the 11 of the
    // last one, 'l'.
    boardSends(answer('E', "4D 41") + answer('b', "03 07 03 09 17 05 05 24") + answer('l', "09 01"));
    clock.advance(Millis(100));
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_EQ(link->FAnswerCode, 11);
}

struct LineCase {
    int speedCode;
    int parityCode;
    int baud;
    LineParity parity;
};

class LineSettingsTest : public test::LinkFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineSettingsTest, CreationArgumentsReachTheLine)
{
    create(4, GetParam().speedCode, GetParam().parityCode);
    // A link that failed to open has no line to inspect, so the test stops here before the cast.
    ASSERT_TRUE(board);
    const LineSettings& s = static_cast<MemoryPort*>(link->transport())->lineSettings();
    EXPECT_EQ(s.baudRate, GetParam().baud);
    EXPECT_EQ(s.parity, GetParam().parity);
    EXPECT_EQ(s.comNumber, 4);
    EXPECT_EQ(link->baudRate(), GetParam().baud);
}

// Speed codes 1 to 4 have their own rates; 0 and 9 fall back to 19200. Parity codes 5 and -1 fall
// back to even.
INSTANTIATE_TEST_SUITE_P(Codes, LineSettingsTest,
                         ::testing::Values(LineCase{1, 0, 9600, LineParity::None}, LineCase{2, 1, 38400, LineParity::Odd},
                                           LineCase{3, 2, 57600, LineParity::Even}, LineCase{4, 0, 115200, LineParity::None},
                                           LineCase{0, 5, 19200, LineParity::Even}, LineCase{9, -1, 19200, LineParity::Even}));

TEST_F(LinkTest, OpenFailureShowsThePortAndAdvice)
{
    // Must be set before create(), which already tries to open the port.
    portMissing = true;
    create(3);
    EXPECT_FALSE(link->IsLinkOpen());
    EXPECT_EQ(link->FLinkUp, 0);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text,
              QStringLiteral("COM3がオープン出来ません!!\n\n  ポート及びパラメータ設定を再確認してください。"));
    EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Error);
    EXPECT_TRUE(prompter.messages[0].caption.isEmpty());
}

TEST_F(LinkTest, ReopenLinkMovesToTheNewPortAndClearsTheRing)
{
    create(3);
    boardSends(QByteArray::fromHex("02 00 30"));  // a partial frame
    clock.advance(Millis(100));
    link->ReopenLink(5);
    EXPECT_EQ(comsAsked, (std::vector<int>{3, 5}));
    EXPECT_EQ(link->portName(), QStringLiteral("COM5"));
    EXPECT_TRUE(link->IsLinkOpen());
    // A frame begun on the old port must not be continued with bytes from the new one, so both the
    // assembler and the receive ring start empty.
    EXPECT_EQ(link->FAsm.FInFrame, 0);
    EXPECT_EQ(link->FRx.pending(), 0);
    boardAnswers({kRomAck});
    link->SendRomVersionQuery();
    EXPECT_TRUE(link->WaitAnswer());
}

TEST_F(LinkTest, OpenLinkOnTheSamePortReusesItsLine)
{
    create(3);
    link->OpenLink();
    // One entry means the second OpenLink() did not ask for a new line.
    EXPECT_EQ(comsAsked, std::vector<int>{3});
    EXPECT_TRUE(link->IsLinkOpen());
}

TEST_F(LinkTest, SendFrameResults)
{
    create();
    const QByteArray f = link->BuildCommand(QByteArray::fromHex("0A"));
    // A leftover code shows that SendFrame() clears it, here and on the closed line below.
    link->FAnswerCode = 5;
    EXPECT_EQ(link->SendFrame(f), f.size());
    EXPECT_EQ(link->FAnswerCode, 0);
    link->transport()->close();
    link->FAnswerCode = 5;
    EXPECT_EQ(link->SendFrame(f), 1);  // closed line: nothing sent, yet 1
    EXPECT_EQ(link->FAnswerCode, 0);
    clock.advance(Millis(100));
}

TEST_F(LinkTest, NoTransportSendsNothing)
{
    create(3, 4, 0, TTComXDlg::kTransportNone);
    EXPECT_TRUE(comsAsked.empty());
    EXPECT_FALSE(link->IsLinkOpen());
    link->FAnswerCode = 2;
    // Without a transport the result is 0, unlike the 1 of a closed line, but the old answer code
    // is cleared all the same.
    EXPECT_EQ(link->SendFrame(link->BuildCommand(QByteArray::fromHex("0A"))), 0);
    EXPECT_EQ(link->FAnswerCode, 0);
    link->OpenLink();
    EXPECT_FALSE(link->IsLinkOpen());
}

TEST_F(LinkTest, WaitSocketStateGivesUpAfterTwelveSeconds)
{
    create();
    EXPECT_TRUE(link->WaitSocketState(1));
    EXPECT_LT(clock.elapsed(), 100u);
    // The line stays open, so state 0 never comes and the wait ends at its own limit.
    EXPECT_FALSE(link->WaitSocketState(0));
    EXPECT_GE(clock.elapsed(), 12000u);
    EXPECT_LT(clock.elapsed(), 12200u);
}

TEST(TickTimeout, ExpiresAcrossTheCounterWrap)
{
    // The 32-bit millisecond counter starts 256 ms before it wraps to 0.
    VirtualClock clock(0xFFFFFF00u);
    ClockOverride use(clock);
    StringListLogPane log;
    TTComXDlg link(nullptr, 0, 0, 0, QString(), TTComXDlg::kTransportNone, 1, 4, 0, &log, QString());
    // A first argument of 0 starts the period and 1 asks whether it has passed; 2 gives false even
    // for a period of 0.
    EXPECT_TRUE(link.TickTimeout(0, 2000));
    // The counter now stands at 0x6CF, far below its start value, so comparing plain tick values
    // would go wrong; the elapsed time has to be an unsigned difference.
    clock.advance(Millis(1999));
    EXPECT_FALSE(link.TickTimeout(1, 2000));
    clock.advance(Millis(1));
    EXPECT_TRUE(link.TickTimeout(1, 2000));
    EXPECT_FALSE(link.TickTimeout(2, 0));
}

}  // namespace
}  // namespace kf
