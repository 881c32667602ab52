/*
 * Plays the board's side of the command protocol: one frame in, the answer frames and an effect
 * out. handle() checks the frame, counts its sub-command, applies the scenario's scripted faults
 * and lets dispatch() build the ACK from the board's state. The count comes before the faults
 * because their triggers compare against it. Nothing here waits; delays and restarts are left to
 * the caller, who reports back through completeRestart() and uploadFinished(). The report helpers
 * at the end build only the data part, to be framed by answer().
 */
#include "boardmodel.h"

#include "frame.h"

#include <QtEndian>
#include <utility>

namespace sim {

namespace {

// Low byte first whatever the host's byte order: 0x1234 goes out as 34 12.
void appendU16(QByteArray& b, uint16_t v)
{
    char raw[2];
    qToLittleEndian(v, raw);
    b.append(raw, 2);
}

void appendU32(QByteArray& b, uint32_t v)
{
    char raw[4];
    qToLittleEndian(v, raw);
    b.append(raw, 4);
}

// The order of the fields is the wire layout, packed without gaps into 25 bytes.
QByteArray tcpIpWire(const TcpIpBlock& p)
{
    QByteArray b(1, char(p.netFlags));
    appendU32(b, p.netMask);
    appendU16(b, p.tcpPort);
    appendU32(b, p.tcpAddr);
    appendU16(b, p.tcpServPort);
    appendU32(b, p.tcpServAddr);
    appendU32(b, p.gatewayAddr);
    appendU32(b, p.dnsAddr);
    return b;
}

// Two decimal digits in one byte, 45 becoming 0x45; good for 0 to 99 only.
char bcd(int value)
{
    return static_cast<char>(((value / 10) << 4) | (value % 10));
}

}  // namespace

BoardModel::BoardModel(SimConfig config)
    : state_(std::move(config.board)), scenario_(std::move(config.scenario))
{
}

QByteArray BoardModel::answer(uint8_t code, const QByteArray& data) const
{
    return kf::buildFrame(state_.id, code, data);
}

bool BoardModel::fires(const std::optional<Trigger>& trigger, uint8_t sub) const
{
    // True on exactly the nth arrival, counting the present one, which handle() has already added.
    return trigger && trigger->sub == sub && trigger->nth == received_[sub];
}

// `n` includes the sub-command byte itself: setting the mode takes 3, one for the sub-command and
// two for the mode word.
bool BoardModel::lengthFits(uint8_t sub, int n)
{
    switch (sub) {
    case kSubSetMode: return n == 3;
    case kSubParamRead: return n == 2;
    case kSubOtaStart: return n == 2 || n == 3;
    default: return n == 1;
    }
}

BoardModel::Reply BoardModel::handle(const FrameReader::Frame& frame)
{
    // Comes first, so a silent board neither counts nor refuses anything.
    if (scenario_.silent)
        return {};
    if (frame.verdict != FrameReader::Verdict::Good)
        return {{nack(frame.verdict == FrameReader::Verdict::BadSum ? kNackSum : kNackDataCount)}};
    const QByteArray& f = frame.bytes;
    // Unsigned, as counts from 128 up would turn negative in a signed char. The id is at byte 1,
    // the command at 2, the count at 3 and the data from 4 on.
    const int n = static_cast<uint8_t>(f[3]);
    if (static_cast<uint8_t>(f[1]) != state_.id)
        return {{nack(kNackId)}};
    // A frame without data has to leave here, because byte 4 would then not be a sub-command.
    if (static_cast<uint8_t>(f[2]) != kCmdControl || n == 0)
        return {{nack(n == 0 ? kNackDataCount : kNackCommand)}};

    const auto sub = static_cast<uint8_t>(f[4]);
    ++received_[sub];
    // The trigger fires once, but it sets the lasting silence that the first test of this method
    // looks at.
    if (fires(scenario_.silentFrom, sub)) {
        scenario_.silent = true;
        return {};
    }
    if (fires(scenario_.unplugOn, sub))
        return {{}, Effect::Unplug};
    // With nth 2 and nackTimes 3 the arrivals 2, 3 and 4 are refused and the fifth goes through;
    // nackTimes 0 refuses from the nth on without end.
    if (scenario_.nackFrom && scenario_.nackFrom->sub == sub && received_[sub] >= scenario_.nackFrom->nth &&
        (scenario_.nackTimes == 0 || received_[sub] < scenario_.nackFrom->nth + scenario_.nackTimes))
        return {{nack(scenario_.nackCode)}};

    const QByteArray data = f.mid(4, n);
    QByteArray reply = dispatch(sub, data);
    // dispatch() gives the same empty answer for every refusal, so the length is looked at again
    // to choose the code: a fitting length means an unknown sub-command or parameter.
    if (reply.isEmpty())
        return {{nack(lengthFits(sub, n) ? kNackCommand : kNackDataCount)}};
    // Altered after the frame is built, so that the sum no longer agrees while the rest stays as
    // it was.
    if (scenario_.badSumSubCommand == sub)
        reply[reply.size() - 2] = static_cast<char>(reply[reply.size() - 2] + 1);

    Reply out{{reply}};
    if (fires(scenario_.lateOn, sub))
        out.extraDelay = scenario_.lateBy;
    // The effect goes along with the ACK; the caller has to send the frames before acting on it.
    if (sub == kSubRestart)
        out.effect = Effect::Restart;
    else if (sub == kSubOtaStart)
        out.effect = Effect::StartOta;
    return out;
}

// The ACK frame for a well-formed request, or empty when the board refuses it.
QByteArray BoardModel::dispatch(uint8_t sub, const QByteArray& data)
{
    if (!lengthFits(sub, static_cast<int>(data.size())))
        return {};
    const QByteArray echo(1, char(sub));
    switch (sub) {
    case kSubGetMode:
        return answer(kAck, modeAnswer());
    case kSubSetMode:
        // Only stored here; activeMode follows in completeRestart().
        state_.modeWord = qFromLittleEndian<uint16_t>(data.constData() + 1);
        return answer(kAck, echo);
    case kSubParamRead: {
        const auto payload = paramRead(static_cast<uint8_t>(data[1]));
        // An empty optional means an unknown parameter and is refused, whereas a known one with an
        // empty value still gets its ACK.
        return payload ? answer(kAck, data.left(2) + *payload) : QByteArray();
    }
    case kSubTargetId: {
        if (!state_.targetId)
            return answer(kAck, echo);  // no target attached: nothing to report
        QByteArray d = echo + QByteArray(4, '\0');
        appendU16(d, *state_.targetId);
        return answer(kAck, d);
    }
    case kSubRestart:
        return answer(kAck, echo);
    case kSubOtaStart:
        state_.otaMode = true;
        return answer(kAck, echo);
    case kSubRomVersion:
        return answer(kAck, echo + state_.romVersion);
    case kSubModelName:
        return answer(kAck, echo + state_.modelName);
    default:
        return {};
    }
}

// Mode word (low 16 of 32 bits), then the access point's state: a station
// joined, access point up, the update port and the board's address.
QByteArray BoardModel::modeAnswer() const
{
    QByteArray d(1, char(kSubGetMode));
    appendU16(d, state_.modeWord);
    d.append(char(state_.pcJoined ? 1 : 0)).append(char(state_.otaMode ? 1 : 0));
    appendU16(d, state_.otaPort);
    appendU32(d, state_.reportedAddress());
    return d;
}

std::optional<QByteArray> BoardModel::paramRead(uint8_t param) const
{
    switch (param) {
    case kParamWifiSsid: return state_.wifiSsid;
    case kParamWifiPassword: return state_.wifiPassword;
    case kParamTcpIp: return tcpIpWire(state_.tcpIp);
    case kParamApInfo: {
        QByteArray d;
        appendU32(d, state_.reportedAddress());
        appendU16(d, state_.otaPort);
        return d + state_.apSsid;
    }
    default: return std::nullopt;
    }
}

void BoardModel::updateFaultSpent()
{
    // Without updateFaultOnce the fault stays and shows in every update.
    if (!scenario_.updateFaultOnce)
        return;
    scenario_.report = ReportMode::ByImage;
    scenario_.neverJoin = false;
    scenario_.versionAfterUpdate.reset();
    scenario_.unplugOnUpload = false;
}

void BoardModel::completeRestart()
{
    // An update mode that ends has had its chance to go wrong.
    if (state_.otaMode)
        updateFaultSpent();
    // The stored mode word takes effect only now, after otaMode has been read above and before it
    // is cleared.
    state_.activeMode = state_.modeWord;
    state_.otaMode = false;
    state_.pcJoined = false;
}

QList<QByteArray> BoardModel::uploadFinished(bool imageGood, const QByteArray& imageVersion)
{
    // A lost report does not undo the write; a board that says "BR" kept its old firmware.
    const bool written = imageGood && scenario_.report != ReportMode::AlwaysBr;
    if (written)
        state_.romVersion = scenario_.versionAfterUpdate.value_or(imageVersion);
    // Kept before updateFaultSpent() sets the mode back to ByImage; read afterwards, a fault meant
    // for this upload would never show.
    const ReportMode report = scenario_.report;
    updateFaultSpent();
    if (report == ReportMode::Never || report == ReportMode::Unplug)
        return {};
    return {answer(kUpdateReport, written ? "OK" : "BR")};
}

QByteArray textReportData(const QByteArray& line)
{
    return "M" + line;
}

QByteArray clockReportData(int year, int month, int day, int weekday, int hour, int minute, int second)
{
    // Seconds come first and the year last, all in BCD but the weekday: 09:08:07 gives 07 08 09
    // after the leading 3.
    QByteArray d(1, char(3));
    d.append(bcd(second)).append(bcd(minute)).append(bcd(hour)).append(bcd(day)).append(bcd(month));
    d.append(char(weekday & 7)).append(bcd(year % 100));
    return d;
}

QByteArray uidReportData(const QByteArray& uid8)
{
    QByteArray d(1, '\0');
    for (qsizetype i = uid8.size() - 1; i >= 0; --i)
        d.append(uid8[i]);
    return d;
}

QByteArray tagReportData(const QByteArray& uii, const QByteArray& data, const QByteArray& tid)
{
    QByteArray d(1, char(8));
    // Each field is led by its length in one byte, so it may hold at most 255 bytes, and an empty
    // one is a single zero.
    for (const QByteArray* field : {&uii, &data, &tid})
        d.append(char(field->size())).append(*field);
    return d;
}

}  // namespace sim
