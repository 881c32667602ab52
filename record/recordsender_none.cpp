/*
 * Stands in for the sender in a build without the driver: start() gives no object and a reason,
 * and the other methods answer at once as if nothing waited or no server replied.
 */
#include "recordsender.h"

namespace kf {

// This build carries no database driver (see docs/windows.md): records.csv
// and its outbox only.
std::optional<QString> recordServerOptions(const QString&, QString& problem)
{
    problem = QStringLiteral("このビルドはサーバーへの記録に対応していません（records.csv のみ）");
    return std::nullopt;
}

// Empty but complete, as the unique_ptr's destructor needs the full type.
struct RecordSender::Impl {};

std::unique_ptr<RecordSender> RecordSender::start(const QString& database, const QString&,
                                                  std::function<void(const QString&)>, QString& problem)
{
    // Called for its reason alone; the result is nothing whatever the text.
    recordServerOptions(database, problem);
    return nullptr;
}

RecordSender::RecordSender(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}
RecordSender::~RecordSender() = default;
void RecordSender::rowWaiting() {}
void RecordSender::onDuplicateFound(std::function<void(const RunRecord&)>) {}
int RecordSender::unsent() const { return 0; }
// True without waiting, in line with unsent() being 0.
bool RecordSender::waitUntilSent(Millis) { return true; }
std::optional<SerialClaim> RecordSender::claim(const QString&, const QString&, const QUuid&, bool, Millis)
{
    return std::nullopt;
}

std::optional<QList<ReportRun>> RecordSender::fetchRuns(const ReportFilter&, Millis, QString& problem)
{
    recordServerOptions({}, problem);
    return std::nullopt;
}

}  // namespace kf
