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
// One bridge at a time; its end puts the previous handlers back.
// The name a log line gives a stop signal (SIGTERM); its number for others.
QString stopSignalName(int signalNumber);

class SignalBridge final : public QObject {
public:
    explicit SignalBridge(std::function<void(int)> onSignal, QObject* parent = nullptr);
    ~SignalBridge() override;
    SignalBridge(const SignalBridge&) = delete;
    SignalBridge& operator=(const SignalBridge&) = delete;

    // False when the pipe or the handlers could not be set up (the signals
    // then keep the system's default action).
    bool isActive() const { return notifier_ != nullptr; }

private:
    void drain();

    std::function<void(int)> onSignal_;
    int readFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kf
