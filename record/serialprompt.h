#pragma once

#include <QRegularExpression>
#include <QString>
#include <functional>
#include <optional>
#include <set>

namespace kf {

// Puts one question and gives the line typed; nothing once the input has
// ended (the line mode's askText).
using TextQuestion = std::function<std::optional<QString>(const QString& question)>;

// What the line takes as a board's serial number: the settings'
// SerialPattern (a regular expression for the whole text), or any text
// without blanks when there is none.
class SerialRule {
public:
    explicit SerialRule(const QString& pattern);
    // Why the pattern cannot serve (a message); empty when it can.
    QString problem() const;
    bool accepts(const QString& serial) const;

private:
    QString pattern_;
    QRegularExpression expression_;
};

// Asks for the board's serial number before the board is written, until a
// text the rule accepts comes. One already recorded as written is taken
// only when the person at the line confirms it by typing "y" (--yes does
// not answer this: a second label on a board is what the question is
// for). Nothing once the input has ended.
std::optional<QString> askSerial(const TextQuestion& ask, const SerialRule& rule, const std::set<QString>& written,
                                 const std::function<void(const QString&)>& log);

}  // namespace kf
