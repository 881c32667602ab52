/*
 * Turns the steps of a line-mode run into JSON text, one compact object per line. The event
 * methods gather only the fields particular to their event and pass them to write(), which adds
 * the common ones and hands the finished line to the callback given at construction. Port and run
 * id are kept between calls, so the caller must set or clear them before the event they should
 * affect.
 */
#include "jsonevents.h"

#include <QJsonDocument>

namespace kf {

namespace {
// An absent value is null, never an empty text a controller could take for one.
QJsonValue orNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}
}  // namespace

QJsonObject resultFields(const RunRecord& run, const QString& firmware, const RecordState& record)
{
    QJsonObject fields = runFields(run);
    // The event's port is the one the events follow.
    fields.remove(QStringLiteral("port"));
    fields.insert(QStringLiteral("firmware"), firmware);
    fields.insert(QStringLiteral("recorded"), record.fileWritten);
    fields.insert(QStringLiteral("kept"), record.fileKept);
    // Null means no server is in use; otherwise the unsent count decides, so 0 gives "sent" and 2
    // gives "queued".
    fields.insert(QStringLiteral("server"), !record.server            ? QJsonValue()
                                            : record.serverUnsent == 0 ? QJsonValue(QStringLiteral("sent"))
                                                                       : QJsonValue(QStringLiteral("queued")));
    // Null rather than 0 keeps "no server" apart from "nothing left to send".
    fields.insert(QStringLiteral("unsent"), record.server ? QJsonValue(record.serverUnsent) : QJsonValue());
    return fields;
}

void JsonEvents::duplicate(const RunRecord& run)
{
    // About a run that may have ended long ago: its own id, not the current run's.
    QJsonObject fields{{QStringLiteral("duplicateRunId"), runIdText(run.runId)},
                       {QStringLiteral("serial"), run.serial},
                       {QStringLiteral("station"), orNull(run.station)},
                       {QStringLiteral("started"), isoLocalTime(run.started)}};
    // write() may still add the current run's id as runId, and would overwrite the older run's id
    // if it stood under that key.
    write("duplicate", fields);
}

void JsonEvents::waiting(const QString& what)
{
    write("waiting", {{QStringLiteral("for"), what}});
}

void JsonEvents::board(const QString& model, const QString& targetId, const QString& romVersion)
{
    write("board", {{QStringLiteral("model"), model},
                    {QStringLiteral("targetId"), orNull(targetId)},
                    {QStringLiteral("romVersion"), romVersion}});
}

void JsonEvents::phase(const QString& name)
{
    write("phase", {{QStringLiteral("phase"), name}});
}

void JsonEvents::progress(int percent)
{
    write("progress", {{QStringLiteral("percent"), percent}});
}

// Sent once the answer is known; a confirmation answered by --yes has no ask event before it.
void JsonEvents::question(const QString& text, const QString& answer)
{
    write("question", {{QStringLiteral("text"), text}, {QStringLiteral("answer"), answer}});
}

void JsonEvents::ask(const QString& kind, const QString& text)
{
    write("ask", {{QStringLiteral("kind"), kind}, {QStringLiteral("text"), text}});
}

void JsonEvents::result(const RunRecord& run, const QString& firmware, const RecordState& record)
{
    write("result", resultFields(run, firmware, record));
}

void JsonEvents::end(int code, const std::map<int, int>& boardsByCode, int unrecorded, const QString& reason,
                     std::optional<int> unsent)
{
    // With boardsByCode {0: 5, 3: 2} this gives boards 7, ok 5, ng 2 and byCode {"0": 5, "3": 2};
    // an empty map gives zeros and an empty object.
    int boards = 0;
    QJsonObject byCode;
    for (const auto& [outcome, count] : boardsByCode) {
        boards += count;
        byCode.insert(QString::number(outcome), count);
    }
    const auto written = boardsByCode.find(0);
    const int ok = written == boardsByCode.end() ? 0 : written->second;
    QJsonObject fields{{QStringLiteral("code"), code},
                       {QStringLiteral("boards"), boards},
                       {QStringLiteral("ok"), ok},
                       {QStringLiteral("ng"), boards - ok},
                       {QStringLiteral("byCode"), byCode},
                       {QStringLiteral("unrecorded"), unrecorded}};
    if (!reason.isEmpty())
        fields.insert(QStringLiteral("reason"), reason);
    // Tests for presence, not value: a count of 0 is still written.
    if (unsent)
        fields.insert(QStringLiteral("unsent"), *unsent);
    write("end", fields);
}

void JsonEvents::ports(int code, const std::map<QString, int>& codeByPort)
{
    QJsonObject byPort;
    for (const auto& [port, portCode] : codeByPort)
        byPort.insert(port, portCode);
    // Shares the event name with end(); the ports object tells the two apart.
    write("end", {{QStringLiteral("code"), code}, {QStringLiteral("ports"), byPort}});
}

void JsonEvents::write(const char* event, QJsonObject fields)
{
    // Inserted last, these replace any field of the same name from the caller.
    fields.insert(QStringLiteral("event"), QLatin1String(event));
    fields.insert(QStringLiteral("time"), isoLocalTime(QDateTime::currentDateTime()));
    if (!port_.isEmpty())
        fields.insert(QStringLiteral("port"), port_);
    if (!runId_.isNull())
        fields.insert(QStringLiteral("runId"), runIdText(runId_));
    // Compact output escapes line breaks inside strings, so the newline added here is the only one
    // and ends the object.
    write_(QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
}

}  // namespace kf
