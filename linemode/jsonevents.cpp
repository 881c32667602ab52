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

QJsonObject resultFields(const RunRecord& run, const QString& firmware)
{
    return {{QStringLiteral("code"), run.outcomeCode},
            {QStringLiteral("ok"), run.outcomeCode == 0},
            {QStringLiteral("outcome"), outcomeText(run.outcomeCode)},
            {QStringLiteral("cause"), orNull(causeText(run.cause))},
            {QStringLiteral("started"), isoLocalTime(run.started)},
            {QStringLiteral("seconds"), qRound(run.seconds * 10) / 10.0},
            {QStringLiteral("station"), orNull(run.station)},
            {QStringLiteral("pc"), run.pcName},
            {QStringLiteral("serial"), orNull(run.serial)},
            {QStringLiteral("model"), orNull(run.modelName)},
            {QStringLiteral("targetId"), orNull(run.targetId)},
            {QStringLiteral("romBefore"), orNull(run.romBefore)},
            {QStringLiteral("romAfter"), orNull(run.romAfter)},
            {QStringLiteral("firmware"), firmware},
            {QStringLiteral("imageSha256"), orNull(run.imageSha256)}};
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

void JsonEvents::question(const QString& text, const QString& answer)
{
    write("question", {{QStringLiteral("text"), text}, {QStringLiteral("answer"), answer}});
}

void JsonEvents::ask(const QString& kind, const QString& text)
{
    write("ask", {{QStringLiteral("kind"), kind}, {QStringLiteral("text"), text}});
}

void JsonEvents::result(const RunRecord& run, const QString& firmware)
{
    write("result", resultFields(run, firmware));
}

void JsonEvents::end(int code, const std::map<int, int>& boardsByCode)
{
    int boards = 0;
    QJsonObject byCode;
    for (const auto& [outcome, count] : boardsByCode) {
        boards += count;
        byCode.insert(QString::number(outcome), count);
    }
    const auto written = boardsByCode.find(0);
    const int ok = written == boardsByCode.end() ? 0 : written->second;
    write("end", {{QStringLiteral("code"), code},
                  {QStringLiteral("boards"), boards},
                  {QStringLiteral("ok"), ok},
                  {QStringLiteral("ng"), boards - ok},
                  {QStringLiteral("byCode"), byCode}});
}

void JsonEvents::ports(int code, const std::map<QString, int>& codeByPort)
{
    QJsonObject byPort;
    for (const auto& [port, portCode] : codeByPort)
        byPort.insert(port, portCode);
    write("end", {{QStringLiteral("code"), code}, {QStringLiteral("ports"), byPort}});
}

void JsonEvents::write(const char* event, QJsonObject fields)
{
    fields.insert(QStringLiteral("event"), QLatin1String(event));
    if (!port_.isEmpty())
        fields.insert(QStringLiteral("port"), port_);
    write_(QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
}

}  // namespace kf
