#pragma once

#include "clock.h"
#include "productionrecord.h"
#include "shiftreport.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace kf {

// The line's server as the settings or --record-db name it (a libpq
// connection string, URI or service name), turned into the options the
// database driver passes on to libpq; nullopt with the reason when it
// cannot serve. A password has no place in it (libpq's .pgpass holds it).
std::optional<QString> recordServerOptions(const QString& database, QString& problem);

// What the line's server says of a scanned serial number.
struct SerialClaim {
    enum class State { Free, Written, Running };
    State state = State::Free;
    QString station;  // who wrote it, or is writing it
    QDateTime since;
};

// Sends the outbox's server queue to the line's server, oldest first, from
// a worker thread that owns the database connection (the driver's calls
// block; the journey's event loop must not). A row leaves the outbox only
// after the server has committed it; the run id makes a replay harmless.
// A server that is away is tried again with a growing pause.
class RecordSender {
public:
    // Nothing (with the reason) where this build has no database driver or
    // the connection text cannot serve.
    static std::unique_ptr<RecordSender> start(const QString& database, const QString& outboxFolder,
                                               std::function<void(const QString& line)> log, QString& problem);
    ~RecordSender();
    RecordSender(const RecordSender&) = delete;
    RecordSender& operator=(const RecordSender&) = delete;

    // A row waits in the outbox: send now (without waiting for the pause).
    void rowWaiting();
    // When a row arrives whose serial was not checked at the scan and
    // another run had written it (a duplicate found afterwards).
    void onDuplicateFound(std::function<void(const RunRecord& run)> found);
    // Rows not yet committed, as last counted.
    int unsent() const;
    // Waits in the event loop until the queue is empty, a try has failed
    // since the call, or the bound has passed; true when empty.
    bool waitUntilSent(Millis bound);
    // Claims the serial for this run on the server in one step; nothing
    // when the server did not answer within the bound.
    std::optional<SerialClaim> claim(const QString& serial, const QString& station, const QUuid& runId, bool again,
                                     Millis bound);

    // The runs the filter covers, read from the server (a role that may
    // read them: kf_report); nothing, with the reason, when it cannot.
    std::optional<QList<ReportRun>> fetchRuns(const ReportFilter& filter, Millis bound, QString& problem);

    struct Impl;

private:
    explicit RecordSender(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d_;
};

}  // namespace kf
