#pragma once

#include "boardstate.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <QAbstractSocket>
#include <deque>
#include <functional>

namespace sim {

inline constexpr qint64 kFlashSector = 4096;
// What a real board's network stack holds of an upload (four radio segments).
inline constexpr int kBoardReceiveWindow = 5744;

// The window a board of this pace receives in: the one set, or a real
// board's when it paces the upload at all (a radio delivers no faster than
// its pace, and a board holds no more than its window); 0, the system's, for
// a board that takes the upload at once.
int receiveWindowOf(const UploadPace& pace);

// Makes a socket, bound but not yet connected, receive in a board's small
// window: a system buffer of a few KB and segments of a radio's size. On
// loopback the segments would be 64 KB, larger than any such window, and the
// system would open the window again only through its slow probes. False
// where the segment size cannot be set (Windows): the system's buffer then
// stays as it is, and the window is that much larger.
bool receiveInSmallWindow(QAbstractSocket& socket);

// The firmware's side of the pace: how much it takes in one read and how long
// it is busy afterwards. A read never runs past the end of a sector when
// sectors take time: the board writes the sector before it reads on, and only
// then acknowledges the read.
class FlashPacer {
public:
    explicit FlashPacer(UploadPace pace = {}) : pace_(pace) {}

    // Of `available` bytes, how many the next read takes.
    qint64 readSize(qint64 available) const;
    // The time the board is busy after reading n bytes: the radio's time for
    // them and, when they fill a sector or end the image (its last, partial
    // sector), the sector's write. Whole milliseconds; what is below one is
    // carried on to the next read.
    Millis busyAfter(qint64 n, bool imageEnds);

private:
    UploadPace pace_;
    qint64 sectorFill_ = 0;
    qint64 owedMicros_ = 0;
};

// The way back over the radio: each action runs a fixed delay after it was
// asked for, in the order asked; with no delay at once.
class LateActions : public QObject {
public:
    explicit LateActions(QObject* parent = nullptr);
    void setDelay(Millis delay) { delay_ = delay; }
    void run(std::function<void()> action);
    void clear();

private:
    void runDue();
    void startForFront();

    Millis delay_{0};
    QTimer timer_;
    std::deque<std::pair<QDeadlineTimer, std::function<void()>>> queue_;
};

}  // namespace sim
