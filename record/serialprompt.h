#pragma once

#include <QRegularExpression>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <set>

namespace kf {

class RecordSender;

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

// Why a serial number may be written only once the person at the line
// confirms it (a sentence: "シリアル番号 SN1 は書き込み済みとして記録されて
// います。"); nothing when it is free. `again`: the person has confirmed
// (a claim on the line's server is taken anyway then).
using SerialCheck = std::function<std::optional<QString>(const QString& serial, bool again)>;

// The check against the serials recorded as written on this station.
SerialCheck writtenCheck(std::set<QString> written);

// With the line's server: the serial is claimed there in one step (two
// stations scanning one serial at the same moment get one go and one
// question). While the server does not answer, the station's own check
// (`written`), and `unchecked` is set: the server checks the row when it
// arrives.
SerialCheck lineCheck(RecordSender& sender, const QString& station, const QUuid& runId, std::set<QString> written,
                      bool* unchecked, std::function<void(const QString&)> log);

// Asks for the board's serial number before the board is written, until a
// text the rule accepts comes. One the check finds taken is taken only when
// the person at the line confirms it by typing "y" (--yes does not answer
// this: a second label on a board is what the question is for). Nothing
// once the input has ended.
std::optional<QString> askSerial(const TextQuestion& ask, const SerialRule& rule, const SerialCheck& check,
                                 const std::function<void(const QString&)>& log);

}  // namespace kf
