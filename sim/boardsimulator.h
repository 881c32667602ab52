#pragma once

#include "boardmodel.h"
#include "framereader.h"

#include <QObject>
#include <QPointer>
#include <clock.h>
#include <deque>
#include <functional>
#include <memory>
#include <transport.h>

namespace sim {

class OtaReceiver;

// The simulated board on a byte channel: parses what the program sends,
// answers through the model, and keeps the board's time (answer delay,
// restart silence, the PC joining its access point) on kf::appClock(), so a
// test on a virtual clock runs at once (install the clock before making the
// simulator: its timers belong to the clock current at construction).
// Uploads arrive over loopback sockets, in real time.
class BoardSimulator : public QObject {
    Q_OBJECT
public:
    explicit BoardSimulator(SimConfig config, QObject* parent = nullptr);
    ~BoardSimulator() override;

    // Talks over this channel (not owned); opens it when it is closed.
    void attach(kf::Transport* transport);
    void feed(const QByteArray& bytes);
    // The cable, pulled, is plugged in again on this channel: the board
    // starts afresh as on power-up (out of its update mode), its stored
    // state kept.
    void plugIn(kf::Transport* transport);
    // Pulls the cable now (the channel closes), as a scenario's trigger does.
    void pullCable() { unplug(); }

    // An unsolicited report frame ('D', 'E', 'b', 'I', 'l') with this data.
    void sendReport(uint8_t code, const QByteArray& data);

    // Every frame in and out, as "RX: 02 00 ..." / "TX: ...".
    void setFrameLog(std::function<void(const QString&)> log) { frameLog_ = std::move(log); }

    const BoardState& state() const { return model_.state(); }
    bool restarting() const { return restarting_; }
    bool unplugged() const { return unplugged_; }
    bool silent() const { return model_.scenario().silent; }
    // Where the update receiver listens while the update mode is on.
    bool otaListening() const;

signals:
    void output(const QByteArray& bytes);
    void cablePulled();
    void restarted();
    void uploadStarted();
    void uploadDone(bool good);

private:
    void handleFrame(const FrameReader::Frame& frame);
    void queueOutput(const QByteArray& frame, Millis extraDelay = Millis(0));
    void flushDue();
    void send(const QByteArray& frame);
    void beginRestart();
    void endRestart();
    void sendBootReports();
    void startOta();
    void stopOta();
    void unplug();
    void sendNoise();
    void log(const char* direction, const QByteArray& frame);

    BoardModel model_;
    FrameReader reader_;
    QPointer<kf::Transport> transport_;
    std::function<void(const QString&)> frameLog_;
    std::unique_ptr<kf::ClockTimer> idleTimer_;
    std::unique_ptr<kf::ClockTimer> answerTimer_;
    std::unique_ptr<kf::ClockTimer> restartTimer_;
    std::unique_ptr<kf::ClockTimer> joinTimer_;
    std::unique_ptr<kf::ClockTimer> noiseTimer_;
    std::deque<std::pair<uint32_t, QByteArray>> pending_;  // due tick, frame
    std::unique_ptr<OtaReceiver> ota_;
    bool restarting_ = false;
    bool unplugged_ = false;
};

}  // namespace sim
