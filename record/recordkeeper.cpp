/*
 * Decides where a run's line goes: the record file, the outbox on disk, or memory when both
 * refuse. A run passed to keep() first lets writeKeptLines() move older lines forward, memory to
 * outbox and outbox to file, and is appended directly only when none is left waiting. With a
 * server in use, the same run is also put in the server queue before the sender is told. The
 * queries read these places without changing them.
 */
#include "recordkeeper.h"

#include "clock.h"

#include <QLockFile>

namespace kf {

namespace {
// Another process of the station draining the kept lines holds the lock
// for as long as its appends take; waited for in the event loop.
constexpr Millis kKeptLinesLockWait{5000};
constexpr Millis kLockRetry{20};

// Tries without blocking and pumps the event loop between tries. False on a stop signal or after
// 5000 ms; the caller then leaves the lines in the outbox for a later call.
bool takeLock(QLockFile& lock)
{
    const uint32_t since = appClock().tickCount();
    while (!lock.tryLock(0)) {
        if (runStopSignal() != 0 || Millis(ticksSince(since, appClock().tickCount())) >= kKeptLinesLockWait)
            return false;
        appClock().pumpExternal(kLockRetry);
    }
    return true;
}
}  // namespace

int RecordKeeper::writeKeptLines(const QString& recordPath, QStringList& warnings)
{
    const ProductionRecord record(recordPath);
    // What memory holds goes to the outbox first, so the order stays the runs'.
    for (auto it = unkept_.begin(); it != unkept_.end();) {
        // put() returns a reason on failure and nothing on success, so a true result stops here
        // with this run and the later ones still in memory.
        if (outbox_.put(OutboxQueue::File, *it))
            break;
        it = unkept_.erase(it);
    }
    QLockFile lock(outbox_.lockPath(OutboxQueue::File));
    if (outbox_.count(OutboxQueue::File) > 0 && takeLock(lock)) {
        for (const RecordOutbox::Entry& entry : outbox_.entries(OutboxQueue::File)) {
            // The first line the file refuses ends the pass, since a later one must not overtake
            // it.
            if (const auto warning = record.append(entry.run)) {
                warnings << *warning;
                break;
            }
            outbox_.remove(entry);
        }
    }
    return outbox_.count(OutboxQueue::File) + int(unkept_.size());
}

RecordState RecordKeeper::keep(const QString& recordPath, const RunRecord& run)
{
    RecordState state;
    const int waiting = writeKeptLines(recordPath, state.warnings);
    // Behind lines still waiting the run waits too: the file keeps the runs' order.
    if (waiting == 0) {
        if (const auto warning = ProductionRecord(recordPath).append(run))
            state.warnings << *warning;
        else
            state.fileWritten = true;
    }
    if (!state.fileWritten) {
        // With two lines waiting in the outbox, this run becomes the third there and fileKept is
        // 3.
        if (const auto why = outbox_.put(OutboxQueue::File, run)) {
            unkept_.push_back(run);
            state.warnings << QStringLiteral("記録を保留フォルダーにも置けません（") + *why +
                                  QStringLiteral("）。このプログラムが動いている間、メモリーに保持します。");
        }
        state.fileKept = outbox_.count(OutboxQueue::File) + int(unkept_.size());
        state.warnings << QStringLiteral("この記録は保留しました（未記録 %1 件）。次の記録のときに書き込みます: ")
                              .arg(state.fileKept) +
                              outbox_.folder();
    }
    if (rowWaiting_) {
        state.server = true;
        if (const auto why = outbox_.put(OutboxQueue::Server, run))
            state.warnings << QStringLiteral("サーバーへ送る記録を保留フォルダーに置けません: ") + *why;
        state.serverUnsent = outbox_.count(OutboxQueue::Server);
        // Called after put(), so the sender finds the row on disk.
        rowWaiting_();
    }
    return state;
}

QStringList RecordKeeper::linesInMemory() const
{
    QStringList lines;
    for (const RunRecord& run : unkept_)
        lines << QString::fromUtf8(recordLine(run)).trimmed();
    return lines;
}

std::set<QString> RecordKeeper::writtenSerials(const QString& recordPath) const
{
    std::set<QString> serials = ProductionRecord(recordPath).writtenSerials();
    const auto add = [&serials](const RunRecord& run) {
        if (run.outcomeCode == 0 && !run.serial.isEmpty())
            serials.insert(run.serial);
    };
    for (const RecordOutbox::Entry& entry : outbox_.entries(OutboxQueue::File))
        add(entry.run);
    for (const RunRecord& run : unkept_)
        add(run);
    return serials;
}

}  // namespace kf
