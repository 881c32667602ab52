#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace kf {

// Turns SIGINT, SIGTERM and SIGHUP (Ctrl+C, a shutdown, the terminal closed)
// into a call on the event loop. The handler itself only writes the signal's
// number into a pipe: the read end wakes the loop, which then calls onSignal
// like any other event. A second Ctrl+C ends the program at once, the
// system's way, for a user who will not wait for the close. SIGPIPE is caught
// and dropped, so a vanished reader of the log makes a write fail instead of
// ending the program before it could give the board its mode back.
// Windows: the console's Ctrl+C and Ctrl+Break arrive as SIGINT, its window
// closed (or the user logging off, the system shutting down) as SIGHUP; the
// system then waits a few seconds for the program to end by itself.
// One bridge at a time; its end puts the previous handlers back.

// The name a log line gives a stop signal (SIGTERM, Ctrl+C on Windows).
QString stopSignalName(int signalNumber);

class SignalBridge final : public QObject {
public:
    explicit SignalBridge(std::function<void(int)> onSignal, QObject* parent = nullptr);
    ~SignalBridge() override;
    SignalBridge(const SignalBridge&) = delete;
    SignalBridge& operator=(const SignalBridge&) = delete;

    // False when the pipe or the handlers could not be set up (the signals
    // then keep the system's default action).
    bool isActive() const { return active_; }

private:
    void drain();  // Unix: the pipe's bytes, each a signal's number

    std::function<void(int)> onSignal_;
    bool active_ = false;
    int readFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kf
