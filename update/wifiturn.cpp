#include "wifiturn.h"

namespace kf {

namespace {
// How often a waiting process asks again: small beside a join and an upload.
constexpr Millis kTurnPoll{50};
}  // namespace

std::unique_ptr<WifiTurn> WifiTurn::take(const QString& lockFile)
{
    std::unique_ptr<WifiTurn> turn(new WifiTurn(lockFile));
    // Held for as long as a board's Wi-Fi steps take: only a dead holder's
    // lock is stale, never a slow one's.
    turn->lock_.setStaleLockTime(0);
    while (!turn->lock_.tryLock(0)) {
        if (turn->lock_.error() != QLockFile::LockFailedError || runStopping())
            return nullptr;
        appClock().sleep(kTurnPoll);
    }
    return turn;
}

}  // namespace kf
