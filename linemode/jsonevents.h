#pragma once

#include "productionrecord.h"
#include "recordkeeper.h"

#include <QUuid>

#include <QJsonObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>

namespace kf {

// The line mode's --json: what a line controller follows of a run, one JSON
// object a line (docs/production.md has the schema). Every object names its
// event, its time, the port of the board it is about and, while a board's
// run goes on, that run's id.
class JsonEvents {
public:
    explicit JsonEvents(std::function<void(const QString&)> write) : write_(std::move(write)) {}
    void setPort(const QString& port) { port_ = port; }
    // The board's run the next events belong to; a null id: none.
    void setRunId(const QUuid& runId) { runId_ = runId; }

    // The station starts waiting: for the next board ("board") or for a scan ("serial").
    void waiting(const QString& what);
    // The board answered and was identified.
    void board(const QString& model, const QString& targetId, const QString& romVersion);
    void phase(const QString& name);
    void progress(int percent);
    void question(const QString& text, const QString& answer);
    // A question waits for its answer on standard input: "confirm" or "text".
    void ask(const QString& kind, const QString& text);
    // The board's run as its record line has it; "code" is the line mode's
    // exit code for this board.
    // `record`: where its record stands.
    void result(const RunRecord& run, const QString& firmware, const RecordState& record);
    // The line's server found, as the row arrived, that another run had
    // written this board's serial (it was not checked at the scan).
    void duplicate(const RunRecord& run);
    // The end of a --loop run: its exit code and the boards by outcome code,
    // the records not yet written and, when the end comes before the first
    // board, the reason; with the line's server the rows not yet sent.
    void end(int code, const std::map<int, int>& boardsByCode, int unrecorded = 0, const QString& reason = {},
             std::optional<int> unsent = std::nullopt);
    // The end of a --ports run: its exit code and each port's.
    void ports(int code, const std::map<QString, int>& codeByPort);

private:
    void write(const char* event, QJsonObject fields);

    std::function<void(const QString&)> write_;
    QString port_;
    QUuid runId_;
};

// The result event's fields for one run.
QJsonObject resultFields(const RunRecord& run, const QString& firmware, const RecordState& record);

}  // namespace kf
