/*
 * Turns one line of JSON into a PortEvent and reads its values by type. parsePortEvent() keeps the
 * whole object in `fields`, where the getters look up keys on demand. A missing key or a value of
 * another type gives an empty result, not a conversion.
 */
#include "portevent.h"

#include <QJsonDocument>
#include <cmath>

namespace kf {

QString PortEvent::text(const char* key) const
{
    const QJsonValue v = fields.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

std::optional<int> PortEvent::integer(const char* key) const
{
    const auto n = number(key);
    // 3.0 passes as 3 and 3.5 is refused; the bound keeps the cast to int in range.
    if (!n || std::floor(*n) != *n || std::abs(*n) > 1e9)
        return std::nullopt;
    return int(*n);
}

std::optional<double> PortEvent::number(const char* key) const
{
    const QJsonValue v = fields.value(QLatin1String(key));
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

std::optional<bool> PortEvent::flag(const char* key) const
{
    const QJsonValue v = fields.value(QLatin1String(key));
    return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}

std::optional<PortEvent> parsePortEvent(const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    PortEvent e;
    e.fields = doc.object();
    // text() reads `fields`, so these are set first. A line without a non-empty event name is
    // refused, while the port may stay empty.
    e.event = e.text("event");
    if (e.event.isEmpty())
        return std::nullopt;
    e.port = e.text("port");
    return e;
}

}  // namespace kf
