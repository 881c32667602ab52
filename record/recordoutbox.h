#pragma once

#include "productionrecord.h"

#include <QList>
#include <QString>
#include <optional>

namespace kf {

// Where a run's record waits, on the station's own disk, until it is where
// it belongs: lines the record file did not take (full disk, a file held
// open, a lock held too long), rows the line's server has not committed yet.
enum class OutboxQueue { File, Server };

// One file per run in a folder of each queue, named so that the oldest
// comes first; a run leaves its queue only once it is written.
class RecordOutbox {
public:
    explicit RecordOutbox(QString folder) : folder_(std::move(folder)) {}
    // "outbox" in the settings folder.
    static QString defaultFolder(const QString& iniPath);
    const QString& folder() const { return folder_; }

    struct Entry {
        QString file;
        RunRecord run;
    };
    // Keeps the run; why not when it could not (in the system's words).
    std::optional<QString> put(OutboxQueue queue, const RunRecord& run) const;
    // Oldest first. A file that is no run (cut by a crash) is left out.
    QList<Entry> entries(OutboxQueue queue) const;
    bool remove(const Entry& entry) const;
    int count(OutboxQueue queue) const;
    // The lock a queue is drained under (several processes of one station
    // share the folder).
    QString lockPath(OutboxQueue queue) const;

private:
    QString queueFolder(OutboxQueue queue) const;

    QString folder_;
};

}  // namespace kf
