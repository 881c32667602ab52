/*
 * Gets a board's serial number from the person at the line and settles whether it may be written.
 * askSerial() drives the loop: a typed text passes SerialRule first, then a SerialCheck, which
 * looks either in the station's own set or at the line's server with that set as the fall-back. A
 * check that finds the serial taken returns a sentence, and askSerial() turns that sentence into
 * its second question. The check from lineCheck() keeps a reference to the sender and the bare
 * `unchecked` pointer, so both must outlive it.
 */
#include "serialprompt.h"

#include "recordsender.h"

namespace kf {

namespace {
// The driver's own connect time-out (5 s unless the admin set another), and some.
constexpr Millis kClaimWait{8000};
}  // namespace

SerialRule::SerialRule(const QString& pattern)
    : pattern_(pattern),
      expression_(QRegularExpression::anchoredPattern(pattern.isEmpty() ? QStringLiteral("\\S+") : pattern))
{
}

QString SerialRule::problem() const
{
    if (expression_.isValid())
        return QString();
    return QStringLiteral("SerialPattern が正しくありません: ") + pattern_ + QStringLiteral(" (") +
           expression_.errorString() + QLatin1Char(')');
}

bool SerialRule::accepts(const QString& serial) const
{
    // An invalid expression matches nothing, so askSerial() would turn down every text and go on
    // asking; problem() has to be looked at before the rule is used.
    return expression_.match(serial).hasMatch();
}

SerialCheck writtenCheck(std::set<QString> written)
{
    return [written = std::move(written)](const QString& serial, bool) -> std::optional<QString> {
        if (!written.count(serial))
            return std::nullopt;
        return QStringLiteral("シリアル番号 ") + serial + QStringLiteral(" は書き込み済みとして記録されています。");
    };
}

SerialCheck lineCheck(RecordSender& sender, const QString& station, const QUuid& runId, std::set<QString> written,
                      bool* unchecked, std::function<void(const QString&)> log)
{
    return [&sender, station, runId, local = writtenCheck(std::move(written)), unchecked,
            log = std::move(log)](const QString& serial, bool again) -> std::optional<QString> {
        // `again` is passed on to the server, so the same closure serves the first look and the
        // confirmed claim.
        const auto claim = sender.claim(serial, station, runId, again, kClaimWait);
        *unchecked = !claim;
        if (!claim) {
            log(QStringLiteral("サーバーが応答しないため、シリアル番号はこのステーションの記録だけで確認します"
                               "（記録がサーバーに届いたときに重複を確かめます）。"));
            return local(serial, again);
        }
        const QString at = claim->since.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        switch (claim->state) {
        case SerialClaim::State::Free: return std::nullopt;
        case SerialClaim::State::Written:
            return QStringLiteral("シリアル番号 ") + serial + QStringLiteral(" は ") + claim->station +
                   QStringLiteral(" で書き込み済みです（") + at + QStringLiteral("）。");
        case SerialClaim::State::Running:
            return QStringLiteral("シリアル番号 ") + serial + QStringLiteral(" は ") + claim->station +
                   QStringLiteral(" で書き込み中です（") + at + QStringLiteral(" から）。");
        }
        return std::nullopt;
    };
}

std::optional<QString> askSerial(const TextQuestion& ask, const SerialRule& rule, const SerialCheck& check,
                                 const std::function<void(const QString&)>& log)
{
    for (;;) {
        const auto serial = ask(QStringLiteral("シリアル番号を読み取ってください:"));
        if (!serial)
            return std::nullopt;
        if (!rule.accepts(*serial)) {
            log(QStringLiteral("シリアル番号の形式が違います: ") + *serial);
            continue;
        }
        const auto taken = check(*serial, false);
        if (!taken) {
            log(QStringLiteral("シリアル番号: ") + *serial);
            return serial;
        }
        const auto again = ask(*taken + QStringLiteral("もう一度書き込む場合は y を入力してください:"));
        if (!again)
            return std::nullopt;
        // Only the first letter counts: "yes" confirms, while an empty line or anything else drops
        // this serial and asks for a new one.
        if (again->startsWith(QLatin1Char('y')) || again->startsWith(QLatin1Char('Y'))) {
            // The answer is ignored because the person has already decided. The call is still
            // needed: it makes the claim with `again` set and, with lineCheck(), brings
            // `unchecked` up to date.
            check(*serial, true);
            log(QStringLiteral("シリアル番号: ") + *serial + QStringLiteral("（書き込み済み、再書き込み）"));
            return serial;
        }
        log(QStringLiteral("シリアル番号 ") + *serial + QStringLiteral(" の書き込みを取りやめました。"));
    }
}

}  // namespace kf
