#include "serialprompt.h"

namespace kf {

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
    return expression_.match(serial).hasMatch();
}

std::optional<QString> askSerial(const TextQuestion& ask, const SerialRule& rule, const std::set<QString>& written,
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
        if (!written.count(*serial)) {
            log(QStringLiteral("シリアル番号: ") + *serial);
            return serial;
        }
        const auto again = ask(QStringLiteral("シリアル番号 ") + *serial +
                               QStringLiteral(" は書き込み済みとして記録されています。もう一度書き込む場合は "
                                              "y を入力してください:"));
        if (!again)
            return std::nullopt;
        if (again->startsWith(QLatin1Char('y')) || again->startsWith(QLatin1Char('Y'))) {
            log(QStringLiteral("シリアル番号: ") + *serial + QStringLiteral("（書き込み済み、再書き込み）"));
            return serial;
        }
        log(QStringLiteral("シリアル番号 ") + *serial + QStringLiteral(" の書き込みを取りやめました。"));
    }
}

}  // namespace kf
