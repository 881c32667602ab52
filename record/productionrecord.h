#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QJsonObject>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <optional>
#include <set>

namespace kf {

// One board's run as the production record keeps it. The access-point and
// upload passwords have no place here: nothing in a run's record can carry them.
struct RunRecord {
    QDateTime started;     // local time, with its offset from UTC
    QString pcName;
    QString comPort;       // "COM7"; empty when no port was chosen
    QString modelName;
    QString targetId;      // "0x31A7"; empty when not read
    QString romBefore;
    QString romAfter;      // empty when the version was not read back
    int outcomeCode = 0;   // the line mode's exit code for this board
    QString cause;         // the failure cause line, without its "原因: " head
    double seconds = 0;
    // Added later, so at the end: a file begun by an older version keeps
    // its columns where they were.
    QString station;       // the station's name (--station, the settings' Station); empty: none given
    QString serial;        // the board's serial number as scanned; empty: not asked
    QString imageSha256;   // of the image handed to the uploader (lower-case hex); empty: none written
    QUuid runId;           // this board's run, the key that joins its events, lines and rows
    // The serial was not checked across the line (no server at the scan):
    // the server looks for a duplicate when the row arrives.
    bool serialUnchecked = false;
};

// The run id as the record and the events write it: lower-case, no braces.
QString runIdText(const QUuid& id);

// The run as a JSON object (what the outbox keeps, and the base of the JSON
// result event), and back; nullopt when the object is not a run.
QJsonObject runFields(const RunRecord& run);
std::optional<RunRecord> runFromFields(const QJsonObject& fields);

// "0x31A7"; empty when the board's target ID was not read.
QString targetIdText(std::optional<uint16_t> targetId);

// A cause line without its "原因: " head.
QString causeText(const QString& causeLine);

// The Japanese name of a run's outcome code (0 written ... 128 + signal).
QString outcomeText(int code);

// One field as RFC 4180 wants it: quoted (with doubled quotes) when it holds
// a comma, a quote or a line break; one that a spreadsheet would take for a
// formula (=, +, -, @, tab, CR first) starts with an apostrophe.
QString csvField(const QString& text);

// The text a field holds, undoing csvField: the rows of a CSV text (RFC
// 4180; a line break inside quotes belongs to the field), with the
// apostrophe before a formula-like text removed.
QList<QStringList> csvRows(const QString& text);

// "2026-12-16T09:41:05+09:00"
QString isoLocalTime(const QDateTime& time);

// The columns' names, and one run as a line; both end with CR LF. Every
// text is made visible on one line as the log shows it (no control
// character, no line break inside a field).
QByteArray recordHeader();
QByteArray recordLine(const RunRecord& run);

// The CSV file every run of the tool appends one line to. A spreadsheet
// opens it with the Japanese intact: UTF-8 with a byte-order mark, which
// with the header starts only a file that is new or empty.
class ProductionRecord {
public:
    explicit ProductionRecord(QString path) : path_(std::move(path)) {}
    // "records.csv" in the settings folder.
    static QString defaultPath(const QString& iniPath);
    const QString& path() const { return path_; }

    // Appends the run in one write: the line is there whole or not at all.
    // Returns the warning for the log when it could not be written.
    std::optional<QString> append(const RunRecord& run) const;
    // Whether a line could be appended now (the file is opened for it, and
    // made when missing), with the same warning as append() when not.
    std::optional<QString> probe() const;

    // The serial numbers of the boards recorded as written (outcome 0).
    std::set<QString> writtenSerials() const;

private:
    std::optional<QString> warning(const std::optional<QString>& why) const;

    QString path_;
};

}  // namespace kf
