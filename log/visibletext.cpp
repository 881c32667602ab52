/*
 * Copies text one UTF-16 unit at a time, replacing control characters and line or paragraph
 * separators with fixed-width hexadecimal escapes. Surrogates are not among those categories, so
 * characters stored as pairs pass through intact.
 */
#include "visibletext.h"

namespace kf {

namespace {
bool mustBeShown(QChar c)
{
    if (c == QLatin1Char('\t'))
        return false;
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

QString hexDigits(char16_t value, int width)
{
    return QString::number(value, 16).toUpper().rightJustified(width, QLatin1Char('0'));
}
}  // namespace

QString visibleText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!mustBeShown(c))
            out += c;
        else if (c.unicode() <= 0xFF)
            out += QStringLiteral("\\x") + hexDigits(c.unicode(), 2);
        else
            out += QStringLiteral("\\u") + hexDigits(c.unicode(), 4);
    }
    return out;
}

}  // namespace kf
