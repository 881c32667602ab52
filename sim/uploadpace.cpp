/*
 * Times a simulated board's side of an upload and sizes its receive window. FlashPacer works in
 * pairs of calls: readSize caps a read by how full the sector is, and busyAfter must follow with
 * the bytes taken, since it alone advances that fill. LateActions keeps callbacks in a queue
 * behind one single-shot timer, armed for the front entry.
 */
#include "uploadpace.h"

#include <QVariant>
#include <algorithm>

// The segment size is set on Linux only: not every Windows takes it.
#ifndef _WIN32
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace sim {

namespace {
constexpr int kRadioSegment = 1460;  // a Wi-Fi frame's TCP payload
constexpr int kSystemReceiveBuffer = 4096;
}  // namespace

bool receiveInSmallWindow(QAbstractSocket& socket)
{
#ifdef TCP_MAXSEG
    const int segment = kRadioSegment;
    // The segment size must be in place before the handshake that announces it. The buffer shrinks
    // only once this has succeeded.
    if (::setsockopt(socket.socketDescriptor(), IPPROTO_TCP, TCP_MAXSEG, reinterpret_cast<const char*>(&segment),
                     sizeof segment) != 0)
        return false;
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kSystemReceiveBuffer);
    return true;
#else
    // Without a smaller segment a small buffer would stall the connection:
    // the system's own buffer stays as it is.
    (void)socket;
    return false;
#endif
}

int receiveWindowOf(const UploadPace& pace)
{
    if (pace.receiveWindow > 0)
        return pace.receiveWindow;
    // An answer delay alone gives 0: only a rate or a sector time counts as pacing.
    return pace.rateKBps > 0 || pace.sectorTime.count() > 0 ? kBoardReceiveWindow : 0;
}

qint64 FlashPacer::readSize(qint64 available) const
{
    if (pace_.sectorTime.count() <= 0)
        return available;
    // With 4000 bytes already in the sector, at most 96 are taken.
    return std::min(available, kFlashSector - sectorFill_);
}

Millis FlashPacer::busyAfter(qint64 n, bool imageEnds)
{
    if (pace_.rateKBps > 0)
        owedMicros_ += n * 1000 / pace_.rateKBps;
    if (pace_.sectorTime.count() > 0) {
        sectorFill_ += n;
        if (sectorFill_ >= kFlashSector || (imageEnds && sectorFill_ > 0)) {
            owedMicros_ += std::chrono::microseconds(pace_.sectorTime).count();
            sectorFill_ = 0;
        }
    }
    // At 100 KB/s, 1460 bytes owe 14600 µs: 14 ms now and 600 µs kept, so the next such read takes
    // 15 ms.
    const qint64 ms = owedMicros_ / 1000;
    owedMicros_ -= ms * 1000;
    return Millis(ms);
}

LateActions::LateActions(QObject* parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &LateActions::runDue);
}

void LateActions::run(std::function<void()> action)
{
    // If the delay drops to zero while actions wait, a new one still queues behind them to keep
    // the order.
    if (delay_.count() <= 0 && queue_.empty()) {
        action();
        return;
    }
    queue_.emplace_back(QDeadlineTimer(delay_, Qt::PreciseTimer), std::move(action));
    if (!timer_.isActive())
        startForFront();
}

void LateActions::clear()
{
    timer_.stop();
    queue_.clear();
}

void LateActions::runDue()
{
    while (!queue_.empty() && queue_.front().first.hasExpired()) {
        // Taken off the queue before it runs, so the action may itself call run() or clear().
        const auto action = std::move(queue_.front().second);
        queue_.pop_front();
        action();
    }
    if (!queue_.empty())
        startForFront();
}

// Whole milliseconds, rounded up: never before the action is due.
void LateActions::startForFront()
{
    const qint64 ns = std::max<qint64>(0, queue_.front().first.remainingTimeNSecs());
    timer_.start(int((ns + 999999) / 1000000));
}

}  // namespace sim
