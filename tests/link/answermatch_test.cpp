// An answer belongs to the command that asked for it; the stored Wi-Fi
// password never reaches a dump; a starting board is asked again.
#include "answerdispatch.h"
#include "linkfixture.h"

namespace kf {
namespace {

using test::answer;
using test::bytesOf;

class AnswerMatch : public test::LinkFixture {
protected:
    void send(const char* hexData) { link->SendFrame(link->BuildCommand(QByteArray::fromHex(hexData))); }
    QString answerText() const
    {
        return QString::fromLatin1(reinterpret_cast<const char*>(link->FAnswer.data()) + 5, link->FAnswer[3] - 1);
    }
};

TEST(AnswerKey, EchoOfTheSubCommandAndOfTheParameterRead)
{
    struct Case {
        const char* command;  // data of an 'E' command
        const char* answer;   // data of its ACK
        bool belongs;
    };
    for (const Case& c : {Case{"90", "90 31 30 35", true}, Case{"93", "90 31 30 35", false},
                          Case{"01 00 00", "01", true}, Case{"01 00 00", "00 02 01", false},
                          Case{"03 03", "03 03 41", true}, Case{"03 03", "03 02 41", false},
                          Case{"03 02", "03", true},  // N = 1: no text for that parameter
                          Case{"01 00 00", "", false},
                          Case{"0B 02 01", "0B", true}, Case{"05", "05 00 00 00 00 A7 31", true}}) {
        const QByteArray command = buildFrame(0, 'E', QByteArray::fromHex(c.command));
        const QByteArray ack = answer('0', c.answer);
        EXPECT_EQ(answerBelongsTo(bytesOf(ack), answerKeyOfCommand(bytesOf(command))), c.belongs)
            << c.command << " / " << c.answer;
    }
    // A NACK names no command, and reports are no answers: neither is matched.
    const QByteArray key = answerKeyOfCommand(bytesOf(buildFrame(0, 'E', QByteArray::fromHex("90"))));
    EXPECT_TRUE(answerBelongsTo(bytesOf(answer('1', "44")), key));
    EXPECT_TRUE(answerBelongsTo(bytesOf(answer('D', "4F 4B")), key));
    // Nothing sent yet: nothing to match against.
    EXPECT_TRUE(answerBelongsTo(bytesOf(answer('0', "93 41")), QByteArray()));
}

// A board slower than the answer wait: the late answer to the version query
// must not become the model name of the query after it.
TEST_F(AnswerMatch, LateAnswerToAnEarlierCommandIsDroppedNotTaken)
{
    create();
    link->FLogEnabled = 1;
    link->SendRomVersionQuery();
    EXPECT_FALSE(link->WaitAnswer());
    link->SendModelNameQuery();
    boardSends(answer('0', "90 31 30 35 30 44 4C 4B 30 30"));  // the version, late
    clock.advance(Millis(100));
    EXPECT_EQ(link->FAnswerCode, 0);
    EXPECT_TRUE(log.lines.contains(QStringLiteral("待っていない応答を破棄: 90 (待機中: 93)"))) << log.lines.join('|').toStdString();
    boardSends(answer('0', "93 58 42 2D 52 4D 33 31"));
    EXPECT_TRUE(link->WaitAnswer());
    EXPECT_EQ(answerText(), QStringLiteral("XB-RM31"));
}

TEST_F(AnswerMatch, ParameterReadTakesOnlyTheAnswerForItsParameter)
{
    create();
    send("03 03");
    boardSends(answer('0', "03 02 6C 69 6E 65"));  // the network name, late
    EXPECT_FALSE(link->WaitAnswerCode(2, 2000));
    boardSends(answer('0', "03 03 70 77"));
    EXPECT_TRUE(link->WaitAnswerCode(2, 2000));
    EXPECT_EQ(link->FAnswer[5], 0x03);
}

// An empty network name or password comes as the sub-command alone (N = 1).
TEST_F(AnswerMatch, ParameterReadAnsweredWithItsSubCommandAloneIsTaken)
{
    create();
    send("03 02");
    boardSends(QByteArray::fromHex("02 00 30 01 03 03 39 0D"));
    EXPECT_TRUE(link->WaitAnswerCode(2, 2000));
    EXPECT_EQ(link->FAnswer[3], 1);
}

// The late acknowledgement the USB-mode probe waits for still counts: nothing
// was sent since its command.
TEST_F(AnswerMatch, LateAckWithNothingSentSinceIsTheCommandsOwn)
{
    create();
    send("01 00 00");
    EXPECT_FALSE(link->WaitAnswerCode(2, 1000));
    boardSends(answer('0', "01"));
    EXPECT_TRUE(link->WaitAnswerCode(2, 45000));
}

TEST_F(AnswerMatch, StoredWifiPasswordIsMaskedInEveryDump)
{
    create();
    enableLog();
    const QByteArray secretAnswer = answer('0', "03 03 73 33 63 72 33 74");  // "s3cr3t"
    send("03 03");
    boardSends(secretAnswer);
    EXPECT_TRUE(link->WaitAnswerCode(2, 2000));
    EXPECT_EQ(log.lines.filter("RX:"), QStringList{"RX:02 00 30 08 03 03 ** ** ** ** ** ** ** ** 0D "});
    // A bad checksum shows the frame in a box: the secret stays hidden there.
    QByteArray broken = secretAnswer;
    broken[broken.size() - 2] = char(broken[broken.size() - 2] + 1);
    send("03 03");
    boardSends(broken);
    clock.advance(Millis(100));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, QStringLiteral("SUM EEROR: 02 00 30 08 03 03 ** ** ** ** ** ** ** ** "));
    for (const QString& shown : log.lines + QStringList{prompter.messages[0].text})
        EXPECT_FALSE(shown.contains(QStringLiteral("73 33 63"))) << shown.toStdString();
    // Other answers are dumped whole.
    send("03 02");
    boardSends(answer('0', "03 02 6C 69"));
    clock.advance(Millis(100));
    EXPECT_EQ(log.lines.filter("RX:").last(), QStringLiteral("RX:") + hexDump(answer('0', "03 02 6C 69")));
}

// A board still starting loses the command: it is sent again once the line
// has been quiet for the silence, within the one time-out.
TEST_F(AnswerMatch, QuietLineGetsTheCommandAgainWithinTheTimeOut)
{
    create();
    int heard = 0;
    QObject::connect(board.get(), &Transport::received, board.get(), [&](const QByteArray&) {
        if (++heard == 3)  // deaf to the first two
            board->write(answer('0', "00 02 01 00 00"));
    });
    send("00");
    EXPECT_TRUE(link->WaitAnswerCodeResending(2, 10000, Millis(1000)));
    EXPECT_EQ(heard, 3);
    EXPECT_GE(clock.elapsed(), 2000u);
    EXPECT_LT(clock.elapsed(), 2100u);
}

TEST_F(AnswerMatch, ResendWaitsUntilTheLineHasFallenQuiet)
{
    create();
    std::vector<uint64_t> heardAt;
    QObject::connect(board.get(), &Transport::received, board.get(),
                     [&](const QByteArray&) { heardAt.push_back(clock.elapsed()); });
    // Boot noise every half second up to 1.5 s: the resend comes a second after it.
    auto noise = clock.createTimer([&] {
        if (clock.elapsed() <= 1500)
            board->write(QByteArray("ets boot"));
    });
    noise->start(Millis(500));
    const uint64_t start = clock.elapsed();
    send("00");
    EXPECT_FALSE(link->WaitAnswerCodeResending(2, 3000, Millis(1000)));
    ASSERT_EQ(heardAt.size(), 2u);
    EXPECT_NEAR(double(heardAt[1] - start), 2500.0, 60.0);
}

// A NACK is the board awake and answering: no resend, the wait runs out.
TEST_F(AnswerMatch, NackEndsTheResends)
{
    create();
    int heard = 0;
    QObject::connect(board.get(), &Transport::received, board.get(), [&](const QByteArray&) {
        ++heard;
        board->write(answer('1', "44"));
    });
    send("00");
    EXPECT_FALSE(link->WaitAnswerCodeResending(2, 5000, Millis(1000)));
    EXPECT_EQ(heard, 1);
    EXPECT_GE(clock.elapsed(), 5000u);
}

TEST_F(AnswerMatch, SilentBoardIsAskedAgainEachSilenceAndTheWaitKeepsItsBound)
{
    create();
    int heard = 0;
    QObject::connect(board.get(), &Transport::received, board.get(), [&](const QByteArray&) { ++heard; });
    send("00");
    EXPECT_FALSE(link->WaitAnswerCodeResending(2, 10000, Millis(1000)));
    EXPECT_GE(clock.elapsed(), 10000u);
    EXPECT_LT(clock.elapsed(), 10050u);
    EXPECT_EQ(heard, 10);  // the command and nine resends, none at the deadline
}

}  // namespace
}  // namespace kf
