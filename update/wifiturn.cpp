#include "wifiturn.h"

#include <QDir>
#include <utility>

namespace kf {

namespace {
// How often a waiting process asks again: small beside a join and an upload.
constexpr Millis kTurnPoll{50};
// A holder writes its lock's content right after making the file: one that
// stays unreadable longer was not made by this tool.
constexpr Millis kUnreadableGrace{1000};

QString holderText(const QLockFile& lock)
{
    qint64 pid = 0;
    QString host;
    QString app;
    if (!lock.getLockInfo(&pid, &host, &app))
        return {};
    return QStringLiteral("PID %1（%2、%3）").arg(pid).arg(app, host);
}
}  // namespace

WifiTurn::Wait WifiTurn::take(const QString& lockFile, Millis holdBound)
{
    std::unique_ptr<WifiTurn> turn(new WifiTurn(lockFile));
    // Held for as long as a board's Wi-Fi steps take: only a dead holder's
    // lock is stale, never a slow one's; a hung one's is waited for only so long.
    turn->lock_.setStaleLockTime(0);
    const QString path = QDir::toNativeSeparators(lockFile);
    QString holder;
    uint32_t holderSince = appClock().tickCount();
    bool unreadable = false;
    uint32_t unreadableSince = 0;
    while (!turn->lock_.tryLock(0)) {
        if (runStopping())
            return {};
        if (turn->lock_.error() != QLockFile::LockFailedError)
            return {nullptr, QStringLiteral("原因: Wi-Fiの順番のロックファイルを作れません: ") + path};
        const uint32_t now = appClock().tickCount();
        const QString seen = holderText(turn->lock_);
        if (seen.isEmpty()) {
            if (!std::exchange(unreadable, true))
                unreadableSince = now;
            else if (ticksSince(unreadableSince, now) >= uint32_t(kUnreadableGrace.count()))
                return {nullptr, QStringLiteral("原因: Wi-Fiの順番のロックファイルが本ツールのものとして読めません: ") +
                                     path + QStringLiteral("（持ち主が分からないので待ちません）")};
        } else {
            unreadable = false;
            if (seen != holder) {
                holder = seen;
                holderSince = now;
            } else if (ticksSince(holderSince, now) >= uint32_t(holdBound.count())) {
                return {nullptr, QStringLiteral("原因: Wi-Fiの順番を %1が %2 秒を超えて持ったままです（ロックファイル %3）。")
                                     .arg(holder)
                                     .arg(holdBound.count() / 1000)
                                     .arg(path)};
            }
        }
        appClock().sleep(kTurnPoll);
    }
    return {std::move(turn), {}};
}

}  // namespace kf
