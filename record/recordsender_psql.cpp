/*
 * Sends queued rows to PostgreSQL and answers serial claims and report queries, all on one worker
 * thread with one connection. RecordSender lives in the journey's thread and posts calls to
 * SendWorker, which runs them one after another. Results come back through Shared under its mutex,
 * while log lines and duplicates are posted to mainContext. A waiting caller keeps its event loop
 * running and is woken by a posted call, often an empty log line. begin() must run before any
 * other worker call and end() last, both in the worker thread.
 */
#include "recordsender.h"

#include "recordoutbox.h"

#include <QJsonDocument>
#include <QLockFile>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <libpq-fe.h>
#include <map>

namespace kf {

namespace {
// The schema this build speaks (record/schema.sql).
constexpr int kSchemaVersion = 1;
// A host that takes the connection and never answers would hold the worker
// without end: libpq's own time-out, unless the admin set one.
constexpr char kDefaultConnectTimeout[] = "connect_timeout=5";
constexpr Millis kFirstPause{1000};
constexpr Millis kLongestPause{30000};

// Quotes a value for a libpq connection string: it's becomes 'it\'s'. Backslashes are doubled
// first; the other way round, the backslash put before a quote would itself be doubled.
QString quotedValue(const QString& value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
}  // namespace

std::optional<QString> recordServerOptions(const QString& database, QString& problem)
{
    // The text line1 ends up as service='line1';connect_timeout=5.
    QString text = database.trimmed();
    if (text.isEmpty()) {
        problem = QStringLiteral("サーバーの接続先が空です");
        return std::nullopt;
    }
    // A bare name is a service of pg_service.conf.
    const bool uri = text.startsWith(QStringLiteral("postgresql://")) || text.startsWith(QStringLiteral("postgres://"));
    // Text with '=' is left as key=value pairs, so only a name without one is taken for a service.
    if (!uri && !text.contains(QLatin1Char('=')))
        text = QStringLiteral("service=") + quotedValue(text);
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.toUtf8().constData(), &error);
    if (!options) {
        problem = QStringLiteral("サーバーの接続先が正しくありません: ") +
                  (error ? QString::fromUtf8(error).trimmed() : QStringLiteral("メモリー不足"));
        // libpq allocated the message, so libpq's own function frees it. A null message is allowed
        // here and means memory ran out.
        PQfreemem(error);
        return std::nullopt;
    }
    QStringList parts;
    bool timeout = false;
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        // The parser lists every option it knows; those the text did not set have no value.
        if (!o->val)
            continue;
        const QString key = QString::fromLatin1(o->keyword);
        const QString value = QString::fromUtf8(o->val);
        if (key == QLatin1String("password")) {
            problem = QStringLiteral("接続先にパスワードは書けません。パスワードは .pgpass（PGPASSFILE）に置いてください");
            PQconninfoFree(options);
            return std::nullopt;
        }
        // The driver takes ';' for the options' separator.
        if (value.contains(QLatin1Char(';'))) {
            problem = QStringLiteral("接続先の ") + key + QStringLiteral(" に ';' は使えません");
            PQconninfoFree(options);
            return std::nullopt;
        }
        timeout = timeout || key == QLatin1String("connect_timeout");
        parts << key + QLatin1Char('=') + quotedValue(value);
    }
    PQconninfoFree(options);
    if (!timeout)
        parts << QString::fromLatin1(kDefaultConnectTimeout);
    return parts.join(QLatin1Char(';'));
}

// What the worker tells the journey's thread.
struct Shared {
    // Guards every other field here; held only for short reads and writes, not across a database
    // call, so the journey's thread does not block on the server.
    QMutex mutex;
    // Counted from the outbox after each send, and raised by rowWaiting() in between.
    int unsent = 0;
    uint64_t begun = 0;  // sends begun
    uint64_t tries = 0;  // sends tried to the end (all sent, or failed)
    // Answers by request id. An id that is present with an empty claim means the worker tried and
    // got no answer; an absent id means it has not finished.
    std::map<uint64_t, std::optional<SerialClaim>> claims;
    struct Fetched {
        std::optional<QList<ReportRun>> runs;
        QString problem;
    };
    std::map<uint64_t, Fetched> fetches;
};

// Lives in the worker thread, with the one connection.
class SendWorker {
public:
    SendWorker(QString options, QString outboxFolder, std::shared_ptr<Shared> shared,
               std::function<void(const QString&)> tell, std::function<void(const RunRecord&)> duplicate)
        : options_(std::move(options)), outbox_(std::move(outboxFolder)), shared_(std::move(shared)),
          tell_(std::move(tell)), duplicate_(std::move(duplicate))
    {
        // Qt registers connections by name for the whole process, so each worker takes its own:
        // kf-record-0, kf-record-1.
        static std::atomic<int> connections{0};
        name_ = QStringLiteral("kf-record-%1").arg(connections++);
    }

    // Runs in the worker thread, because a timer and a database connection belong to the thread
    // that creates them. The first send goes out at once for rows left by an earlier process.
    void begin(QObject* context)
    {
        retry_ = new QTimer(context);
        retry_->setSingleShot(true);
        QObject::connect(retry_, &QTimer::timeout, context, [this] { send(); });
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
        db.setConnectOptions(options_);
        send();
    }

    void end()
    {
        retry_->stop();
        {
            // This handle must be gone before removeDatabase(), which warns about a connection
            // still in use; hence the inner block.
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }

    // One full try, started by begin(), by rowWaiting() or by the timer. begun rises before the
    // work and tries after it, and waitUntilSent() relies on that order.
    void send()
    {
        retry_->stop();
        {
            QMutexLocker lock(&shared_->mutex);
            ++shared_->begun;
        }
        const bool sent = open() && sendAll();
        // Counted after the try whether it succeeded or not, so the number includes rows put while
        // it ran.
        const int left = outbox_.count(OutboxQueue::Server);
        {
            QMutexLocker lock(&shared_->mutex);
            shared_->unsent = left;
            ++shared_->tries;
        }
        if (sent)
            pause_ = kFirstPause;
        if (left > 0) {
            // Failing tries are spaced 1, 2, 4, 8, 16 and then 30 seconds apart. After a complete
            // pass the pause is back at 1 second, also for rows that arrived during it.
            retry_->start(int(pause_.count()));
            pause_ = std::min(pause_ * 2, kLongestPause);
        }
        // An empty line is not logged, but posting it wakes a wait in the journey's thread so that
        // it looks at the new numbers.
        tell_({});
    }

    // Stores an answer under the id even when the server is away, so the caller learns of the
    // failure before its bound.
    void claim(uint64_t id, const QString& serial, const QString& station, const QUuid& runId, bool again)
    {
        std::optional<SerialClaim> answer;
        if (open()) {
            QSqlQuery q(QSqlDatabase::database(name_, false));
            q.prepare(QStringLiteral("SELECT state, station, since FROM kf.claim_serial(?, ?, ?::uuid, ?)"));
            q.addBindValue(serial);
            q.addBindValue(station);
            q.addBindValue(runId.toString(QUuid::WithoutBraces));
            q.addBindValue(again);
            if (q.exec() && q.next()) {
                const QString state = q.value(0).toString();
                answer = SerialClaim{state == QLatin1String("written")   ? SerialClaim::State::Written
                                     : state == QLatin1String("running") ? SerialClaim::State::Running
                                                                         : SerialClaim::State::Free,
                                     q.value(1).toString(), q.value(2).toDateTime()};
            } else {
                lost(q.lastError());
            }
        }
        {
            QMutexLocker lock(&shared_->mutex);
            shared_->claims[id] = answer;
        }
        tell_({});
    }

    // Reads the whole result into memory before handing it over. A query error is reported in the
    // result and leaves the connection open, unlike in claim() and sendAll().
    void fetch(uint64_t id, const ReportFilter& filter)
    {
        Shared::Fetched fetched;
        if (open()) {
            QSqlQuery q(QSqlDatabase::database(name_, false));
            // The rows are read once from first to last, so the driver need not support going
            // back.
            q.setForwardOnly(true);
            q.prepare(QStringLiteral(
                "SELECT run_id, station, pc, port, serial, code, cause, started, seconds, duplicate_of IS NOT NULL "
                "FROM kf.board_runs WHERE (?::timestamptz IS NULL OR started >= ?::timestamptz) "
                "AND (?::timestamptz IS NULL OR started < ?::timestamptz) AND (?::text IS NULL OR station = ?::text) "
                "ORDER BY started"));
            // Each filter value stands twice in the query, once for the NULL test and once for the
            // comparison, and positional binding needs it both times.
            const auto bindTwice = [&q](const QVariant& v) {
                q.addBindValue(v);
                q.addBindValue(v);
            };
            const QVariant none;
            // An unset bound is sent as NULL, which switches its condition off. The range takes in
            // from and leaves out to, so adjoining periods do not count a run twice.
            bindTwice(filter.from.isValid() ? QVariant(filter.from.toString(Qt::ISODateWithMs)) : none);
            bindTwice(filter.to.isValid() ? QVariant(filter.to.toString(Qt::ISODateWithMs)) : none);
            bindTwice(filter.station.isEmpty() ? none : QVariant(filter.station));
            if (q.exec()) {
                QList<ReportRun> runs;
                while (q.next()) {
                    ReportRun r;
                    r.run.runId = QUuid::fromString(q.value(0).toString());
                    r.run.station = q.value(1).toString();
                    r.run.pcName = q.value(2).toString();
                    r.run.comPort = q.value(3).toString();
                    r.run.serial = q.value(4).toString();
                    r.run.outcomeCode = q.value(5).toInt();
                    r.run.cause = q.value(6).toString();
                    r.run.started = q.value(7).toDateTime();
                    r.run.seconds = q.value(8).toDouble();
                    r.duplicate = q.value(9).toBool();
                    runs << r;
                }
                // Set only on success: an empty list means no runs matched, while no list means
                // the query failed.
                fetched.runs = runs;
            } else {
                fetched.problem = q.lastError().text().simplified();
            }
        } else {
            fetched.problem = problem_;
        }
        {
            QMutexLocker lock(&shared_->mutex);
            shared_->fetches[id] = fetched;
        }
        tell_({});
    }

private:
    // The driver notices a lost server only when a query fails; then the
    // connection is closed and opened afresh (its prepared statements are
    // gone with it).
    void lost(const QSqlError& error)
    {
        // Closes the connection but keeps it registered with its options, so the next open() can
        // connect again under the same name.
        QSqlDatabase::database(name_, false).close();
        say(QStringLiteral("サーバーとの接続が切れました: ") + error.text().simplified());
    }

    // Makes the connection ready for a query, or returns false with the reason in problem_. A
    // connection already open is taken as good without asking the server; a dead one shows when
    // the query fails.
    bool open()
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isOpen())
            return true;
        if (!db.open()) {
            say(QStringLiteral("サーバーに接続できません: ") + db.lastError().text().simplified());
            return false;
        }
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT kf.schema_version()")) || !q.next()) {
            say(QStringLiteral("サーバーに記録のスキーマがありません（schema.sql を適用してください）: ") +
                q.lastError().text().simplified());
            // Closed again so that the next call does not take the early return above and skip the
            // schema check.
            db.close();
            return false;
        }
        const int version = q.value(0).toInt();
        // Only an exact match is accepted. A server at version 2 is reported as newer than this
        // build's 1, and the rows stay in the outbox.
        if (version != kSchemaVersion) {
            say(QStringLiteral("サーバーのスキーマ（版 %1）はこのプログラムの版 %2 より%3です。記録は保留します。")
                    .arg(version)
                    .arg(kSchemaVersion)
                    .arg(version < kSchemaVersion ? QStringLiteral("古い") : QStringLiteral("新しい")));
            db.close();
            return false;
        }
        // Told only after a reported problem, so an untroubled first connection logs nothing.
        if (!problem_.isEmpty())
            tell_(QStringLiteral("サーバーに接続しました。"));
        problem_.clear();
        return true;
    }

    // Sends the queue in order and stops at the first failure, leaving that row and the later ones
    // in place. True means each entry listed at the start was answered.
    bool sendAll()
    {
        // Held until the function returns, so two processes do not send the same files at once.
        QLockFile lock(outbox_.lockPath(OutboxQueue::Server));
        // Another process of the station is sending the same queue.
        if (!lock.tryLock(0))
            return false;
        for (const RecordOutbox::Entry& entry : outbox_.entries(OutboxQueue::Server)) {
            QSqlQuery q(QSqlDatabase::database(name_, false));
            q.prepare(QStringLiteral("SELECT kf.record_board_run(?::jsonb)"));
            // The same fields that put() writes to the outbox file, as compact JSON text that the
            // server casts to jsonb.
            q.addBindValue(QString::fromUtf8(QJsonDocument(runFields(entry.run)).toJson(QJsonDocument::Compact)));
            if (!q.exec() || !q.next()) {
                lost(q.lastError());
                return false;
            }
            // Committed (one statement, its own transaction): only now may the row go.
            if (q.value(0).toString() == QLatin1String("duplicate")) {
                tell_(QStringLiteral("重複（後から判明）: シリアル番号 ") + entry.run.serial +
                      QStringLiteral(" は別の実行ですでに書き込まれていました（実行ID ") + runIdText(entry.run.runId) +
                      QStringLiteral("）"));
                duplicate_(entry.run);
            }
            // A row reported as a duplicate goes too, since the server has recorded it. If the
            // process dies before this line, the row is sent again.
            outbox_.remove(entry);
        }
        return true;
    }

    // A problem is told once until it changes.
    void say(const QString& problem)
    {
        // With a server away for an hour, each retry fails with the same text and the log gets one
        // line.
        if (problem == problem_)
            return;
        problem_ = problem;
        tell_(problem + QStringLiteral("（未送信の記録は保留し、後で送ります）"));
    }

    QString options_;
    RecordOutbox outbox_;
    std::shared_ptr<Shared> shared_;
    std::function<void(const QString&)> tell_;
    std::function<void(const RunRecord&)> duplicate_;
    QString name_;
    // Owned by the context object given to begin(), and deleted with it.
    QTimer* retry_ = nullptr;
    Millis pause_ = kFirstPause;
    // The last problem told, empty while connected; fetch() also hands it out as its reason.
    QString problem_;
};

// State of the journey's side. The closures posted to either thread hold a plain pointer to it, so
// it must outlive the worker thread; the destructor sees to that.
struct RecordSender::Impl {
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    QThread thread;
    QObject* workerContext = nullptr;  // lives in the worker thread
    QObject mainContext;               // lives in the journey's thread
    std::unique_ptr<SendWorker> worker;
    uint64_t nextRequest = 0;
    std::function<void(const RunRecord&)> duplicateFound;  // called in the journey's thread

    // Queued calls run in the order they were posted, so begin(), posted first, comes before any
    // request.
    void inWorker(std::function<void()> call)
    {
        QMetaObject::invokeMethod(workerContext, std::move(call), Qt::QueuedConnection);
    }

    // Puts a request to the worker and waits in the event loop for its
    // answer; nothing when the bound passed first.
    template <typename T>
    std::optional<T> ask(std::map<uint64_t, T> Shared::*answers, std::function<void(SendWorker&, uint64_t)> request,
                         Millis bound)
    {
        // Touched by the journey's thread alone, so it needs no lock.
        const uint64_t id = nextRequest++;
        // The request is copied into the call, because this function may have returned by the time
        // the worker gets to it.
        inWorker([this, id, request] { request(*worker, id); });
        std::optional<T> answer;
        appClock().waitExternalUntil(
            [&] {
                QMutexLocker lock(&shared->mutex);
                auto& waiting = (*shared).*answers;
                const auto it = waiting.find(id);
                if (it == waiting.end())
                    return false;
                answer = std::move(it->second);
                // Taken out once read, so that answers do not pile up in the map.
                waiting.erase(it);
                return true;
            },
            bound);
        return answer;
    }
};

std::unique_ptr<RecordSender> RecordSender::start(const QString& database, const QString& outboxFolder,
                                                  std::function<void(const QString&)> log, QString& problem)
{
    const auto options = recordServerOptions(database, problem);
    if (!options)
        return nullptr;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        problem = QStringLiteral("PostgreSQL のドライバー（QPSQL）がありません");
        return nullptr;
    }
    auto d = std::make_unique<Impl>();
    Impl* impl = d.get();
    // Log lines are handed to the journey's thread (which wakes from its waits for them).
    auto tell = [impl, log = std::move(log)](const QString& line) {
        QMetaObject::invokeMethod(
            &impl->mainContext,
            [log, line] {
                // Here the empty wake-up lines end.
                if (!line.isEmpty() && log)
                    log(line);
            },
            Qt::QueuedConnection);
    };
    // Counted before the thread starts, so unsent() is right even before the first send has
    // finished.
    d->shared->unsent = RecordOutbox(outboxFolder).count(OutboxQueue::Server);
    auto duplicate = [impl](const RunRecord& run) {
        QMetaObject::invokeMethod(
            &impl->mainContext,
            [impl, run] {
                if (impl->duplicateFound)
                    impl->duplicateFound(run);
            },
            Qt::QueuedConnection);
    };
    d->worker = std::make_unique<SendWorker>(*options, outboxFolder, d->shared, tell, duplicate);
    d->workerContext = new QObject;
    // Calls posted to this object run in the new thread. It has no parent, as Qt cannot move an
    // object that has one.
    d->workerContext->moveToThread(&d->thread);
    d->thread.start();
    d->inWorker([impl] { impl->worker->begin(impl->workerContext); });
    return std::unique_ptr<RecordSender>(new RecordSender(std::move(d)));
}

RecordSender::RecordSender(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}

RecordSender::~RecordSender()
{
    // The connection is closed in the thread that opened it.
    Impl* impl = d_.get();
    // Waits for end() to finish, behind all calls posted earlier, so a slow one delays
    // destruction. Calling this from the worker thread itself would deadlock.
    QMetaObject::invokeMethod(d_->workerContext, [impl] { impl->worker->end(); }, Qt::BlockingQueuedConnection);
    d_->thread.quit();
    d_->thread.wait();
    // Its thread has ended: nothing runs on it any more.
    delete d_->workerContext;
}

void RecordSender::onDuplicateFound(std::function<void(const RunRecord& run)> found)
{
    d_->duplicateFound = std::move(found);
}

// To be called after the row is in the outbox. The count goes up at once, so a waitUntilSent()
// right after it does not take the queue for empty; the send then replaces it with a fresh count.
void RecordSender::rowWaiting()
{
    Impl* impl = d_.get();
    QMutexLocker lock(&d_->shared->mutex);
    ++d_->shared->unsent;
    lock.unlock();
    d_->inWorker([impl] { impl->worker->send(); });
}

int RecordSender::unsent() const
{
    QMutexLocker lock(&d_->shared->mutex);
    return d_->shared->unsent;
}

bool RecordSender::waitUntilSent(Millis bound)
{
    // A try that had begun before the call may have missed what changed
    // since (a row, the server back): only one begun after it counts.
    uint64_t begun = 0;
    {
        QMutexLocker lock(&d_->shared->mutex);
        // If a try is running, begun is 5 and tries 4. Its end makes tries 5, which is not above
        // 5, so the wait goes on to the sixth. This function starts no try itself; a posted send
        // or the retry timer does.
        begun = d_->shared->begun;
    }
    appClock().waitExternalUntil(
        [this, begun] {
            QMutexLocker lock(&d_->shared->mutex);
            return d_->shared->unsent == 0 || d_->shared->tries > begun;
        },
        bound);
    // Read again, because the wait also ends on a failed try or on the bound.
    return unsent() == 0;
}

std::optional<SerialClaim> RecordSender::claim(const QString& serial, const QString& station, const QUuid& runId,
                                               bool again, Millis bound)
{
    // ask() gives an optional around an optional: no answer in time, or an answer without a claim.
    // value_or() folds both into nothing.
    return d_
        ->ask(&Shared::claims,
              [serial, station, runId, again](SendWorker& worker, uint64_t id) {
                  worker.claim(id, serial, station, runId, again);
              },
              bound)
        .value_or(std::nullopt);
}

std::optional<QList<ReportRun>> RecordSender::fetchRuns(const ReportFilter& filter, Millis bound, QString& problem)
{
    // The filter is captured by value, since the caller's own may be gone before a late worker
    // reads it.
    const auto fetched = d_->ask(
        &Shared::fetches, [filter](SendWorker& worker, uint64_t id) { worker.fetch(id, filter); }, bound);
    if (!fetched) {
        problem = QStringLiteral("サーバーが時間内に応答しませんでした");
        return std::nullopt;
    }
    // Empty when the query succeeded, which clears an older reason held by the caller.
    problem = fetched->problem;
    return fetched->runs;
}

}  // namespace kf
