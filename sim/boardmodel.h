#pragma once

#include <array>

#include "boardstate.h"
#include "framereader.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <optional>

namespace sim {

// Sub-commands of the board-control command 'E'.
inline constexpr uint8_t kCmdControl = 'E';
inline constexpr uint8_t kSubGetMode = 0x00;
inline constexpr uint8_t kSubSetMode = 0x01;
inline constexpr uint8_t kSubParamRead = 0x03;
inline constexpr uint8_t kSubTargetId = 0x05;
inline constexpr uint8_t kSubRestart = 0x0A;
inline constexpr uint8_t kSubOtaStart = 0x0B;
inline constexpr uint8_t kSubRomVersion = 0x90;
inline constexpr uint8_t kSubModelName = 0x93;

inline constexpr uint8_t kParamWifiSsid = 0x02;
inline constexpr uint8_t kParamWifiPassword = 0x03;
inline constexpr uint8_t kParamTcpIp = 0x04;
inline constexpr uint8_t kParamApInfo = 0x71;

// Answer codes.
inline constexpr uint8_t kAck = '0';
inline constexpr uint8_t kNack = '1';
inline constexpr uint8_t kUpdateReport = 'D';
inline constexpr uint8_t kTextReport = 'E';
inline constexpr uint8_t kDisplayReport = 'b';
inline constexpr uint8_t kUidReport = 'I';
inline constexpr uint8_t kTagReport = 'l';

// NACK error codes for malformed commands.
inline constexpr uint8_t kNackDataCount = 0x41;
inline constexpr uint8_t kNackSum = 0x42;
inline constexpr uint8_t kNackId = 0x43;
inline constexpr uint8_t kNackCommand = 0x44;

// The board's command handling without any timing or transport: one command
// frame in, the answer frames out, plus what the caller has to do about time
// (restart silence, the access point, a pulled cable).
class BoardModel {
public:
    enum class Effect { None, Restart, StartOta, Unplug };
    struct Reply {
        QList<QByteArray> frames;
        Effect effect = Effect::None;
        Millis extraDelay{0};  // the answer comes this much later than usual
    };

    explicit BoardModel(SimConfig config);

    Reply handle(const FrameReader::Frame& frame);

    // The restart silence is over: the stored mode takes effect, the access
    // point is down.
    void completeRestart();
    // With updateFaultOnce: the update's fault has been shown; gone from now on.
    void updateFaultSpent();
    void setPcJoined(bool joined) { state_.pcJoined = joined; }
    // Result of an upload: the report frame, or none when the scenario keeps
    // quiet. A good image also changes the ROM version.
    QList<QByteArray> uploadFinished(bool imageGood, const QByteArray& imageVersion);

    QByteArray answer(uint8_t code, const QByteArray& data) const;
    QByteArray nack(uint8_t errorCode) const { return answer(kNack, QByteArray(1, char(errorCode))); }

    const BoardState& state() const { return state_; }
    const Scenario& scenario() const { return scenario_; }

private:
    QByteArray dispatch(uint8_t sub, const QByteArray& data);
    std::optional<QByteArray> paramRead(uint8_t param) const;
    QByteArray modeAnswer() const;
    static bool lengthFits(uint8_t sub, int n);
    bool fires(const std::optional<Trigger>& trigger, uint8_t sub) const;

    BoardState state_;
    Scenario scenario_;
    std::array<int, 256> received_{};  // how often each sub-command arrived
};

// Unsolicited reports, for the service console and for tests of the decoders.
QByteArray textReportData(const QByteArray& line);                       // 'E': 'M' + text
QByteArray clockReportData(int year, int month, int day, int weekday, int hour, int minute, int second);  // 'b' sub 3
QByteArray uidReportData(const QByteArray& uid8);                        // 'I': marker + 8 bytes, lowest first
QByteArray tagReportData(const QByteArray& uii, const QByteArray& data, const QByteArray& tid);  // 'l' type 8

}  // namespace sim
