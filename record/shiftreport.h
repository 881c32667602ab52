#pragma once

#include "productionrecord.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

namespace kf {

// Which runs a shift report covers.
struct ReportFilter {
    QDateTime from;   // invalid: from the first run
    QDateTime to;     // invalid: to the last (exclusive)
    QString station;  // empty: every station
};

// The figures of one station, or of all ("" station).
struct ShiftFigures {
    QString station;
    int boards = 0;
    int ok = 0;
    std::map<QString, int> ngByCause;  // "code outcome: cause" -> boards
    std::optional<double> firstPassYield;  // the first run of each serial written OK; none without runs
    std::optional<double> medianSeconds;
    std::optional<double> p95Seconds;
    int duplicates = 0;  // duplicates found afterwards (rows the server checked on arrival)
};

// A run as the report counts it: the record's facts and whether the server
// found it a duplicate afterwards.
struct ReportRun {
    RunRecord run;
    bool duplicate = false;
};

// The runs of a records.csv text (its header and lines).
QList<ReportRun> runsFromRecordFile(const QString& text);

// Per station in name order, then all stations together.
QList<ShiftFigures> shiftReport(const QList<ReportRun>& runs, const ReportFilter& filter);

QStringList reportLines(const QList<ShiftFigures>& figures, const QString& source);
QJsonObject reportJson(const QList<ShiftFigures>& figures, const QString& source);

}  // namespace kf
