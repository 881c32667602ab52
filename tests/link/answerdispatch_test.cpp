/*
 * Checks how an answer frame is turned into an action: the completion code, whether the answer is
 * stored, the update result and the log text. The error texts of NACKs are tested directly through
 * nackText() and once through a whole frame. Tables hold the code mappings, and single tests cover
 * the unknown code and the update report.
 */
#include "answerdispatch.h"
#include "linktestutil.h"

#include <gtest/gtest.h>

namespace kf {
namespace {

using test::answer;
using test::bytesOf;

// The sub code selects the text for codes 5 and 10; in the other rows it makes no difference, as
// {3, 9} shows.
struct NackCase {
    uint8_t code;
    uint8_t sub;
    const char* text;
};

class NackTextTest : public ::testing::TestWithParam<NackCase> {};

TEST_P(NackTextTest, TextAsTheBoardDocumentsIt)
{
    // The expected texts contain Japanese and a typographic apostrophe, hence the conversion from
    // UTF-8.
    EXPECT_EQ(nackText(GetParam().code, GetParam().sub), QString::fromUtf8(GetParam().text));
}

// Texts are compared character by character, spelling included. Codes 5 and 10 each have a
// fallback for sub codes without a text of their own, such as {5, 0x04} and {10, 0x01}. The rows
// at the end take codes just outside the known ones, such as 0x40 and 0x47, and expect the general
// NACK text.
INSTANTIATE_TEST_SUITE_P(
    Table, NackTextTest,
    ::testing::Values(
        NackCase{1, 0, "CRCエラー"}, NackCase{2, 0, "CMD_TIME_OVER受信"}, NackCase{3, 9, "タグデータ受信エラー"},
        NackCase{4, 0, "タグからの応答なし"},
        NackCase{5, 0x01, "The command is not supported, i.e. the request code is not recognised."},
        NackCase{5, 0x02, "he command is not recognised, for example: a format error occurred."},
        NackCase{5, 0x03, "The option is not supported."}, NackCase{5, 0x0F, "Unknown error."},
        NackCase{5, 0x10, "The specified block is not available (doesn’t exist)."},
        NackCase{5, 0x11, "The specified block is already -locked and thus cannot be locked again"},
        NackCase{5, 0x12, "The specified block is locked and its content cannot be changed."},
        NackCase{5, 0x13, "The specified block was not successfully programmed."},
        NackCase{5, 0x14, "The specified block was not successfully locked."},
        NackCase{5, 0x15, "The specified block is read-protected."},
        NackCase{5, 0xA0, "? 'DF' Custom command error codes"}, NackCase{5, 0x04, "? 'DF' Custom command error codes"},
        NackCase{10, 0x00, "Other error"}, NackCase{10, 0x03, "Memory overrun"}, NackCase{10, 0x04, "Memory locked"},
        NackCase{10, 0x0B, "Insufficient power"}, NackCase{10, 0x0F, "Non-specific error"},
        NackCase{10, 0x01, "??? error"}, NackCase{0x41, 0, "データ数エラー"},
        NackCase{0x42, 0, "コマンドのサム値エラー"}, NackCase{0x43, 0, "コマンドのＩＤ値のエラー"},
        NackCase{0x44, 0, "不正なコマンド"}, NackCase{0x45, 0, "２度読みエラーー"}, NackCase{0x46, 0, "PassWordエラー"},
        NackCase{0, 0, "??? NACK受信"}, NackCase{6, 0, "??? NACK受信"}, NackCase{9, 0, "??? NACK受信"},
        NackCase{11, 0, "??? NACK受信"}, NackCase{0x40, 0, "??? NACK受信"}, NackCase{0x47, 0, "??? NACK受信"},
        NackCase{0xFF, 0, "??? NACK受信"}));

struct CodeCase {
    char code;
    int32_t completion;
    bool stores;
};

class AnswerCodeTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(AnswerCodeTest, SetsItsCompletionCodeAndStore)
{
    const QByteArray f = answer(GetParam().code, "00");
    const AnswerAction a = decodeAnswer(bytesOf(f));
    EXPECT_EQ(a.completionCode, GetParam().completion);
    EXPECT_EQ(a.storeAnswer, GetParam().stores);
    // The data 00 is no update result, so even the 'D' row leaves this unset.
    EXPECT_FALSE(a.updateOk.has_value());
}

// The case of the letter matters: 'D' gives 3 but 'd' gives 4. Completion 0 means the frame
// completes nothing, as for the text report 'E' and the unknown 'x'.
INSTANTIATE_TEST_SUITE_P(Table, AnswerCodeTest,
                         ::testing::Values(CodeCase{'0', 2, true}, CodeCase{'1', 6, true}, CodeCase{'E', 0, false},
                                           CodeCase{'D', 3, false}, CodeCase{'b', 10, false},
                                           CodeCase{'d', 4, false}, CodeCase{'i', 5, false},
                                           CodeCase{'I', 7, false}, CodeCase{'L', 8, false},
                                           CodeCase{'l', 11, false}, CodeCase{'G', 9, true},
                                           CodeCase{'x', 0, false}));

TEST(DecodeAnswer, NackLogsItsErrorText)
{
    // The two data bytes are the error code 05 and its sub code 11.
    EXPECT_EQ(decodeAnswer(bytesOf(answer('1', "0511"))).logLines,
              QStringList{"The specified block is already -locked and thus cannot be locked again"});
}

TEST(DecodeAnswer, UnknownCodeIsAFormatError)
{
    EXPECT_EQ(decodeAnswer(bytesOf(answer('Z'))).logLines, QStringList{QStringLiteral("レスポンスフォーマットエラー")});
}

TEST(DecodeAnswer, UpdateReportOnlyForExactOkOrBr)
{
    // 4F4B is "OK" and 4252 is "BR" in ASCII.
    EXPECT_EQ(decodeAnswer(bytesOf(answer('D', "4F4B"))).updateOk, std::optional<bool>(true));
    EXPECT_EQ(decodeAnswer(bytesOf(answer('D', "4252"))).updateOk, std::optional<bool>(false));
    // A trailing blank, lower case, a cut text, no text and a trailing zero byte all leave the
    // result open, yet code 3 still tells that a report came.
    for (const char* other : {"4F4B20", "6F6B", "4F", "", "4F4B00"}) {
        const AnswerAction a = decodeAnswer(bytesOf(answer('D', other)));
        EXPECT_FALSE(a.updateOk.has_value()) << other;
        EXPECT_EQ(a.completionCode, 3) << other;
    }
}

}  // namespace
}  // namespace kf
