#pragma once

#include "productionrecord.h"
#include "recordoutbox.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <set>
#include <vector>

namespace kf {

// Where one run's record stands once it has been kept.
struct RecordState {
    bool fileWritten = false;  // the run's line is in the record file
    int fileKept = 0;          // lines waiting for the record file (this one too when not written)
    bool server = false;       // the line's server is in use
    int serverUnsent = 0;      // rows the server has not committed yet (this one included)
    QStringList warnings;      // for the log, one line each
};

// Keeps every run's record, never losing one: its line goes into the record
// file (the lines kept earlier first, in order); a line the file does not
// take now waits in the station's outbox and is written by a later run.
// With the line's server the row also waits in the outbox for the sender.
class RecordKeeper {
public:
    explicit RecordKeeper(QString outboxFolder) : outbox_(std::move(outboxFolder)) {}
    const RecordOutbox& outbox() const { return outbox_; }

    // With the line's server: the sender is told when a row waits.
    void useServer(std::function<void()> rowWaiting) { rowWaiting_ = std::move(rowWaiting); }

    RecordState keep(const QString& recordPath, const RunRecord& run);
    // Writes the kept lines now; how many still wait.
    int writeKeptLines(const QString& recordPath, QStringList& warnings);

    // The lines kept only in memory (nor the file nor the outbox took them):
    // what a process that ends now would lose, for its last log lines.
    QStringList linesInMemory() const;

    // The serials recorded as written: in the record file and in the kept lines.
    std::set<QString> writtenSerials(const QString& recordPath) const;

private:
    RecordOutbox outbox_;
    // Lines that not even the outbox took (its disk full as well): kept in
    // memory and written with the others as soon as either takes them.
    std::vector<RunRecord> unkept_;
    std::function<void()> rowWaiting_;
};

}  // namespace kf
