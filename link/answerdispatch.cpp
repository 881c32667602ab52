#include "answerdispatch.h"

#include <algorithm>

#include "answerdecode.h"

#include <array>

namespace kf {

namespace {
constexpr uint8_t kTagErrors15693 = 5;
constexpr uint8_t kTagErrorsGen2 = 10;
constexpr uint8_t kControlCommand = 'E';
constexpr uint8_t kSubParamRead = 0x03;
constexpr uint8_t kParamWifiPassword = 0x03;

// nackText takes the first row that fits, so within one code the row with sub-code -1 must come
// after the specific ones, or it would hide them.
struct NackEntry {
    uint8_t code;
    int subCode;  // -1: any sub-code
    const char* text;
};

// Texts are the board documentation's own, typos included: people search
// logs for them.
constexpr std::array kNackTexts = std::to_array<NackEntry>({
    {1, -1, "CRCエラー"},
    {2, -1, "CMD_TIME_OVER受信"},
    {3, -1, "タグデータ受信エラー"},
    {4, -1, "タグからの応答なし"},
    {kTagErrors15693, 0x01, "The command is not supported, i.e. the request code is not recognised."},
    {kTagErrors15693, 0x02, "he command is not recognised, for example: a format error occurred."},
    {kTagErrors15693, 0x03, "The option is not supported."},
    {kTagErrors15693, 0x0F, "Unknown error."},
    {kTagErrors15693, 0x10, "The specified block is not available (doesn’t exist)."},
    {kTagErrors15693, 0x11, "The specified block is already -locked and thus cannot be locked again"},
    {kTagErrors15693, 0x12, "The specified block is locked and its content cannot be changed."},
    {kTagErrors15693, 0x13, "The specified block was not successfully programmed."},
    {kTagErrors15693, 0x14, "The specified block was not successfully locked."},
    {kTagErrors15693, 0x15, "The specified block is read-protected."},
    {kTagErrors15693, -1, "? 'DF' Custom command error codes"},
    {kTagErrorsGen2, 0x00, "Other error"},
    {kTagErrorsGen2, 0x03, "Memory overrun"},
    {kTagErrorsGen2, 0x04, "Memory locked"},
    {kTagErrorsGen2, 0x0B, "Insufficient power"},
    {kTagErrorsGen2, 0x0F, "Non-specific error"},
    {kTagErrorsGen2, -1, "??? error"},
    {0x41, -1, "データ数エラー"},
    {0x42, -1, "コマンドのサム値エラー"},
    {0x43, -1, "コマンドのＩＤ値のエラー"},
    {0x44, -1, "不正なコマンド"},
    {0x45, -1, "２度読みエラーー"},
    {0x46, -1, "PassWordエラー"},
});

uint8_t at(std::span<const uint8_t> f, size_t i)
{
    return i < f.size() ? f[i] : 0;
}

// The N data bytes as text, one character per byte.
QString dataText(std::span<const uint8_t> f)
{
    QString text;
    const size_t end = std::min<size_t>(4 + at(f, 3), f.size());
    for (size_t i = 4; i < end; ++i)
        text += QChar(QLatin1Char(static_cast<char>(f[i])));
    return text;
}

std::optional<bool> updateResult(const QString& text)
{
    // The whole data must match: "OK" followed by another character is neither success nor failure
    // and gives nullopt.
    if (text == QLatin1String("OK"))
        return true;
    if (text == QLatin1String("BR"))
        return false;
    return std::nullopt;
}
}  // namespace

QByteArray answerKeyOfCommand(std::span<const uint8_t> command)
{
    const uint8_t n = at(command, 3);
    // A frame shorter than its own length byte claims gives no key, which keeps the copy below
    // inside the span.
    if (at(command, 2) != kControlCommand || n == 0 || command.size() < size_t(n) + 4)
        return {};
    // For a parameter read the sub-command alone would fit the answer to a read of another
    // parameter. Data 03 03 gives the key 03 03; any other sub-command, or a read with a single
    // data byte, gives one byte.
    const size_t keyLength = command[4] == kSubParamRead && n >= 2 ? 2 : 1;
    return QByteArray(reinterpret_cast<const char*>(command.data() + 4), qsizetype(keyLength));
}

bool answerBelongsTo(std::span<const uint8_t> answer, const QByteArray& key)
{
    if (at(answer, 2) != '0' || key.isEmpty())
        return true;
    // A parameter the board holds no text for is answered with its
    // sub-command alone (N = 1): that echo is all there is to match.
    const qsizetype echoed = std::min<qsizetype>(key.size(), at(answer, 3));
    if (echoed == 0)
        return false;
    for (qsizetype i = 0; i < echoed; ++i)
        if (at(answer, size_t(4 + i)) != uint8_t(key[i]))
            return false;
    return true;
}

bool answerHoldsSecret(std::span<const uint8_t> head)
{
    // The size test must come first: the bytes after it are indexed directly, not through at().
    return head.size() >= size_t(kSecretAnswerFrom) && head[2] == '0' && head[4] == kSubParamRead &&
           head[5] == kParamWifiPassword;
}

QString nackText(uint8_t code, uint8_t subCode)
{
    // Code 5 with sub-code 0x10 finds its own text, while 0xA0 has no row and ends at the -1 row
    // of code 5. A code without such a row, such as 1 to 4, would otherwise need no sub-code test
    // at all.
    for (const NackEntry& e : kNackTexts)
        if (e.code == code && (e.subCode < 0 || e.subCode == subCode))
            return QString::fromUtf8(e.text);
    return QStringLiteral("??? NACK受信");
}

AnswerAction decodeAnswer(std::span<const uint8_t> frame)
{
    AnswerAction a;
    // A frame under three bytes reads as code 0 here and ends in the default case, which logs a
    // format error. That case and 'E' leave completionCode at kNone, so they log without changing
    // the link's code.
    switch (at(frame, 2)) {
    case '0': a.completionCode = answer_code::kAck; a.storeAnswer = true; break;
    case '1':
        a.completionCode = answer_code::kNack;
        a.storeAnswer = true;
        a.logLines << nackText(at(frame, 4), at(frame, 5));
        break;
    case 'E': a.logLines = decodeTextReport(frame); break;
    case 'D':
        // The completion code is set even when the text is neither "OK" nor "BR"; updateOk then
        // stays empty, and whoever applies the action must handle that third state.
        a.completionCode = answer_code::kUpdateReport;
        a.updateOk = updateResult(dataText(frame));
        break;
    case 'b': a.completionCode = 10; a.logLines = decodeDisplayBoardReport(frame); break;
    case 'd': a.completionCode = 4; break;
    case 'i': a.completionCode = 5; break;
    case 'I': a.completionCode = 7; a.logLines = decodeSecondUidReport(frame); break;
    case 'L': a.completionCode = 8; break;
    case 'l': a.completionCode = 11; a.logLines = decodeTagReport(frame); break;
    // Together with ACK and NACK, the only answer whose frame replaces the answer store.
    case 'G': a.completionCode = 9; a.storeAnswer = true; break;
    default: a.logLines << QStringLiteral("レスポンスフォーマットエラー"); break;
    }
    return a;
}

}  // namespace kf
