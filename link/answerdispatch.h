#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <span>

namespace kf {

// Completion codes of dispatched answers, as the waits see them.
namespace answer_code {
inline constexpr int32_t kNone = 0;
inline constexpr int32_t kAck = 2;
inline constexpr int32_t kUpdateReport = 3;
inline constexpr int32_t kNack = 6;
}  // namespace answer_code

// What one complete, checked answer frame does to the link.
struct AnswerAction {
    int32_t completionCode = answer_code::kNone;  // kNone: the code stays as it was
    bool storeAnswer = false;                     // the frame becomes the answer store
    std::optional<bool> updateOk;                 // a board update report: "OK" or "BR"
    QStringList logLines;                         // debug-log lines, not forced
};

// Acts on the answer code in byte 2. Pure: the link applies the result.
AnswerAction decodeAnswer(std::span<const uint8_t> frame);

// What a command's acknowledgement echoes at the start of its data: the
// sub-command, and for a parameter read also the parameter. Empty for a
// frame that is no board-control command (nothing to match against).
QByteArray answerKeyOfCommand(std::span<const uint8_t> command);

// Whether an answer belongs to the command with this key. Only an ACK
// carries the echo; a NACK names an error, not its command, and other
// answer codes are reports the commands do not wait for.
bool answerBelongsTo(std::span<const uint8_t> answer, const QByteArray& key);

// Whether the frame being assembled, of which `head` holds at least the
// first six bytes, is the answer carrying the stored Wi-Fi password: its
// bytes from offset 6 on are a secret and never dumped.
inline constexpr int kSecretAnswerFrom = 6;
bool answerHoldsSecret(std::span<const uint8_t> head);

// Log text for a NACK's error code (byte 4) and sub-code (byte 5).
QString nackText(uint8_t code, uint8_t subCode);

}  // namespace kf
