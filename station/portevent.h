#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace kf {

// One event of a port's process (its --json line). Read tolerantly: keys
// the window does not know are kept and ignored, a value of another type
// than expected reads as absent, so that a newer child's events still show.
struct PortEvent {
    QString event;
    QString port;
    QJsonObject fields;

    QString text(const char* key) const;  // empty when absent, null or no text
    std::optional<int> integer(const char* key) const;
    std::optional<double> number(const char* key) const;
    std::optional<bool> flag(const char* key) const;
};

// The event on one line; nothing for a line that is no JSON object with an
// "event" (a stray line of the child's output is not an event).
std::optional<PortEvent> parsePortEvent(const QByteArray& line);

}  // namespace kf
