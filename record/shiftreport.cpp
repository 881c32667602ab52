/*
 * Turns production records into figures per station and for all stations together, then into text
 * lines or JSON. runsFromRecordFile() reads the CSV, shiftReport() filters the runs, sorts them by
 * start and groups them, and figuresOf() counts one group. The total travels in the same list as
 * the stations, as the last entry with an empty station name, and both outputs tell it by that
 * name.
 */
#include "shiftreport.h"

#include <QJsonArray>
#include <algorithm>
#include <set>

namespace kf {

namespace {
// Column numbers of recordHeader().
enum Column {
    // These must keep step with the header. Columns up to kSeconds have to be present in a row;
    // the ones after it may be missing.
    kStarted = 0, kPc = 1, kPort = 2, kModel = 3, kCode = 7, kCause = 9, kSeconds = 10, kStation = 11,
    kSerial = 12, kRunId = 14
};

// Linear between the closest ranks, as the server's percentile_cont.
double percentile(std::vector<double> values, double fraction)
{
    // `values` must not be empty, as size() - 1 would wrap around; figuresOf() sees to that.
    // Example: 10, 20, 30, 40 at 0.95 gives rank 2.85, so the result lies between 30 and 40 at 30
    // + 0.85 * 10 = 38.5.
    std::sort(values.begin(), values.end());
    const double rank = fraction * double(values.size() - 1);
    const auto below = size_t(rank);
    // Held at the last index, so that a single value, or fraction 1, does not read past the end.
    const size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (rank - double(below)) * (values[above] - values[below]);
}

// The runs must come in order of their start, because the first one seen for a serial decides the
// first-pass yield.
ShiftFigures figuresOf(const QString& station, const QList<const ReportRun*>& runs)
{
    ShiftFigures f;
    f.station = station;
    std::vector<double> seconds;
    std::set<QString> seen;
    int firsts = 0, firstsOk = 0;
    for (const ReportRun* r : runs) {
        ++f.boards;
        seconds.push_back(r->run.seconds);
        if (r->run.outcomeCode == 0)
            ++f.ok;
        else
            ++f.ngByCause[QStringLiteral("%1 %2").arg(r->run.outcomeCode).arg(outcomeText(r->run.outcomeCode)) +
                          (r->run.cause.isEmpty() ? QString() : QStringLiteral(": ") + causeText(r->run.cause))];
        if (r->duplicate)
            ++f.duplicates;
        // A board is known by its serial; one without is a board of its own.
        if (r->run.serial.isEmpty() || seen.insert(r->run.serial).second) {
            // Example: SN1 fails, SN1 succeeds, SN2 succeeds. That is 3 boards with 2 OK, but 2
            // first runs with 1 OK, so the yield is 0.5. The repeat of SN1 counts as a board and
            // not as a first run.
            ++firsts;
            firstsOk += r->run.outcomeCode == 0 ? 1 : 0;
        }
    }
    if (firsts > 0)
        f.firstPassYield = double(firstsOk) / firsts;
    if (!seconds.empty()) {
        f.medianSeconds = percentile(seconds, 0.5);
        f.p95Seconds = percentile(seconds, 0.95);
    }
    return f;
}

QJsonValue orNull(const std::optional<double>& value)
{
    // Rounded to four decimals, so 2/3 is given as 0.6667; a figure that does not exist becomes
    // JSON null rather than 0.
    return value ? QJsonValue(qRound(*value * 10000) / 10000.0) : QJsonValue();
}

QString shown(const std::optional<double>& value, int decimals, double scale = 1, const char* unit = "")
{
    return value ? QString::number(*value * scale, 'f', decimals) + QLatin1String(unit) : QStringLiteral("—");
}
}  // namespace

QList<ReportRun> runsFromRecordFile(const QString& text)
{
    QList<ReportRun> runs;
    const QList<QStringList> rows = csvRows(text);
    // Row 0 is the header.
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList& row = rows[i];
        // Skips lines too short to hold the run time, such as a blank or cut-off one, before the
        // fixed columns are indexed.
        if (row.size() <= kSeconds)
            continue;
        ReportRun r;
        r.run.started = QDateTime::fromString(row[kStarted], Qt::ISODate);
        // toInt() gives 0 for text that is no number, and 0 means OK here; without this flag an
        // unreadable code would count as a good board.
        bool number = false;
        r.run.outcomeCode = row[kCode].toInt(&number);
        if (!r.run.started.isValid() || !number)
            continue;
        r.run.pcName = row[kPc];
        r.run.comPort = row[kPort];
        r.run.modelName = row[kModel];
        r.run.cause = row[kCause];
        r.run.seconds = row[kSeconds].toDouble();
        // value() gives an empty string where the column is missing, so shorter rows still count,
        // without station, serial or run id.
        r.run.station = row.value(kStation);
        r.run.serial = row.value(kSerial);
        r.run.runId = QUuid::fromString(row.value(kRunId));
        runs << r;
    }
    return runs;
}

QList<ShiftFigures> shiftReport(const QList<ReportRun>& runs, const ReportFilter& filter)
{
    // Holds pointers into `runs`, which must stay unchanged until the figures are made; the
    // figures themselves keep no pointers.
    QList<const ReportRun*> taken;
    // The start belongs to the range and the end does not, so a run that starts exactly at the
    // change of shift is counted in one report only.
    for (const ReportRun& r : runs)
        if ((!filter.from.isValid() || r.run.started >= filter.from) && (!filter.to.isValid() || r.run.started < filter.to) &&
            (filter.station.isEmpty() || r.run.station == filter.station))
            taken << &r;
    // Stable, so runs with the same start time keep the order they had in the input, and with it
    // which of them is the first for a serial.
    std::stable_sort(taken.begin(), taken.end(),
                     [](const ReportRun* a, const ReportRun* b) { return a->run.started < b->run.started; });
    std::map<QString, QList<const ReportRun*>> byStation;
    for (const ReportRun* r : taken)
        byStation[r->run.station] << r;
    QList<ShiftFigures> figures;
    for (const auto& [station, its] : byStation)
        figures << figuresOf(station, its);
    // Counted afresh over all runs, since medians cannot be added up and a serial run at two
    // stations has only one first run in the total.
    figures << figuresOf(QString(), taken);
    return figures;
}

QStringList reportLines(const QList<ShiftFigures>& figures, const QString& source)
{
    QStringList lines{QStringLiteral("集計元: ") + source};
    for (const ShiftFigures& f : figures) {
        // The % in "95%値" stays as it is, because no digit follows it.
        lines << QStringLiteral("[%1] %2台 OK %3 / NG %4、直行率 %5、サイクルタイム 中央値 %6 / 95%値 %7、後から判明した重複 %8")
                     .arg(f.station.isEmpty() ? QStringLiteral("全体") : f.station)
                     .arg(f.boards)
                     .arg(f.ok)
                     .arg(f.boards - f.ok)
                     .arg(shown(f.firstPassYield, 1, 100, "%"))
                     .arg(shown(f.medianSeconds, 1, 1, "秒"))
                     .arg(shown(f.p95Seconds, 1, 1, "秒"))
                     .arg(f.duplicates);
        for (const auto& [cause, boards] : f.ngByCause)
            lines << QStringLiteral("  NG %1: %2台").arg(cause).arg(boards);
    }
    return lines;
}

QJsonObject reportJson(const QList<ShiftFigures>& figures, const QString& source)
{
    QJsonArray stations;
    QJsonObject all;
    for (const ShiftFigures& f : figures) {
        QJsonObject causes;
        for (const auto& [cause, boards] : f.ngByCause)
            causes.insert(cause, boards);
        // The total carries a null station, and goes under "all" instead of into the array.
        const QJsonObject o{{QStringLiteral("station"), f.station.isEmpty() ? QJsonValue() : QJsonValue(f.station)},
                            {QStringLiteral("boards"), f.boards},
                            {QStringLiteral("ok"), f.ok},
                            {QStringLiteral("ng"), f.boards - f.ok},
                            {QStringLiteral("ngByCause"), causes},
                            {QStringLiteral("firstPassYield"), orNull(f.firstPassYield)},
                            {QStringLiteral("cycleMedianSeconds"), orNull(f.medianSeconds)},
                            {QStringLiteral("cycleP95Seconds"), orNull(f.p95Seconds)},
                            {QStringLiteral("duplicatesFoundAfterwards"), f.duplicates}};
        if (f.station.isEmpty())
            all = o;
        else
            stations << o;
    }
    return {{QStringLiteral("event"), QStringLiteral("report")}, {QStringLiteral("source"), source},
            {QStringLiteral("stations"), stations}, {QStringLiteral("all"), all}};
}

}  // namespace kf
