/*
 * Turns calls into request frames for the board and decodes its answers into the shared state, the
 * settings or the caller's variables. A command sends through the link, blocks in one of the
 * link's waits and then picks fields out of the link's answer store, which the next answer reuses,
 * so decoding comes before another send. In that store byte 3 is a length counted from byte 4, the
 * sub-command, and the payload starts at byte 5.
 */
#include "boardcommands.h"

#include "frame.h"

#include <algorithm>

namespace kf {

namespace {
// Must stay equal to the 2 that waitAck passes, so that both ways of reading the mode accept the
// same answer.
constexpr int kAckCode = 2;
// Counted from byte 4: sub-command and parameter number (2), flags (1), five 32-bit values (20)
// and two 16-bit ports (4).
constexpr int kTcpIpAnswerLength = 27;

QByteArray bytes(std::initializer_list<uint8_t> list)
{
    // Appending byte by byte keeps zeros as data; SUB_GET_MODE is itself 0x00.
    QByteArray out;
    for (const uint8_t b : list)
        out.append(char(b));
    return out;
}
}  // namespace

// Low byte first: 34 12 gives 0x1234 and moves p on by 2. Nothing here checks the length, so the
// caller does.
uint16_t TakeU16(const uint8_t* b, int& p)
{
    const uint16_t v = uint16_t(b[p] | (b[p + 1] << 8));
    p += 2;
    return v;
}

uint32_t TakeU32(const uint8_t* b, int& p)
{
    // Widened before the shift: a byte of 0x80 or more shifted by 24 as a plain int would reach
    // the sign bit. 0A 00 A8 C0 gives 0xC0A8000A, which dottedAddress shows as 192.168.0.10.
    const uint32_t v = uint32_t(b[p]) | uint32_t(b[p + 1]) << 8 | uint32_t(b[p + 2]) << 16 | uint32_t(b[p + 3]) << 24;
    p += 4;
    return v;
}

// Both references must outlive this object. The link is looked up in the state at each use, so it
// need only exist once a command runs.
TBoardCommands::TBoardCommands(TAppState& state, TShell& shell) : state_(state), shell_(shell) {}

void TBoardCommands::send(const QByteArray& data, bool forceDump)
{
    // A run that is ending sends nothing more; its wait then fails at once.
    if (runStopping())
        return;
    const QByteArray frame = link().BuildCommand(data);
    if (link().FLogEnabled)
        shell_.AddLog(hexDump(frame), forceDump);
    link().SendFrame(frame);
}

QString TBoardCommands::answerText(int from, int count) const
{
    // One character per byte, no code page.
    return count > 0 ? QString::fromLatin1(reinterpret_cast<const char*>(link().FAnswer.data()) + from, count)
                     : QString();
}

bool TBoardCommands::takeMode(bool acknowledged, uint16_t& word) const
{
    if (!acknowledged)
        return false;
    // The mode is read as 32 bits from bytes 5 to 8 and its low 16 are kept. Without an
    // acknowledgement the caller's word stays untouched.
    int p = 5;
    word = uint16_t(TakeU32(link().FAnswer.data(), p));
    return true;
}

bool TBoardCommands::GetDLKMode(uint16_t& word, int t)
{
    send(bytes({SUB_GET_MODE}));
    return takeMode(waitAck(t), word);
}

bool TBoardCommands::GetDLKModeOfStartingBoard(uint16_t& word, int t, Millis silence)
{
    // Sent once here; repeats during silence come from the link's wait. Asking again is harmless
    // because the request only reads.
    send(bytes({SUB_GET_MODE}));
    return takeMode(link().WaitAnswerCodeResending(kAckCode, t, silence), word);
}

bool TBoardCommands::SetDLKMode(uint16_t word, int t)
{
    // The low byte goes first, so 0x0102 is sent as 02 01. The casts are required: a braced list
    // refuses to narrow an int.
    send(bytes({uint8_t(SUB_SET_MODE), uint8_t(word & 0xFF), uint8_t(word >> 8)}));
    return waitAck(t);
}

bool TBoardCommands::ESP32_RestartCmd(int t)
{
    if (link().FLogEnabled)
        shell_.AddLog(QStringLiteral("RESTART_CMD: "), false);
    send(bytes({SUB_RESTART}));
    return waitAck(t);
}

bool TBoardCommands::GetOtaStatus(uint16_t& port, uint32_t& address)
{
    send(bytes({SUB_GET_MODE}));
    // A reference, so it shows the answer the wait below brings in; the bytes are looked at only
    // after that wait succeeded.
    const auto& a = link().FAnswer;
    // Byte 7 is the board's flag that a station (the PC) joined its access point.
    if (!link().WaitAnswer() || (answerLength() != 10 && answerLength() != 11) || a[7] != 1)
        return false;
    int p = 9;
    port = TakeU16(a.data(), p);
    shell_.AddLog(QStringLiteral("OTA Port        : ") + QString::number(port), false);
    address = TakeU32(a.data(), p);
    shell_.AddLog(QStringLiteral("OTA IP Address  : ") + dottedAddress(address), false);
    return true;
}

bool TBoardCommands::StartOtaMode(uint8_t selector, bool withFlag)
{
    // The link may have been closed since the last command. The receive timer must run again too,
    // as it drives the assembly of received bytes that the wait depends on.
    if (!link().IsLinkOpen()) {
        link().ReopenLink(uint8_t(state_.opt.ComPort));
        shell_.SetReceiveTimer(true);
    }
    QByteArray data = bytes({SUB_OTA_START, selector});
    if (withFlag)
        data.append(char(0x01));
    send(data);
    const bool ok = link().WaitAnswer();
    if (ok)
        shell_.AddLog(QStringLiteral("OK"), false);
    return ok;
}

bool TBoardCommands::GetApInfo(bool forced)
{
    send(bytes({uint8_t(SUB_PARAM_READ), uint8_t(PARAM_AP_INFO)}), forced);
    const auto& a = link().FAnswer;
    // Byte 5 repeats the parameter number asked for, which tells this answer from that of another
    // parameter read.
    if (!link().WaitAnswer() || a[5] != PARAM_AP_INFO) {
        shell_.AddLog(QStringLiteral("NG"), forced);
        return false;
    }
    TOtaAccessPoint& ap = state_.FOtaAp;
    int p = 6;
    ap.IpAddr = TakeU32(a.data(), p);
    shell_.AddLog(QStringLiteral("IP  : ") + dottedAddress(ap.IpAddr), forced);
    ap.Port = TakeU16(a.data(), p);
    shell_.AddLog(QStringLiteral("Port: ") + QString::number(ap.Port), forced);
    // The 8 taken off are sub-command, parameter number, address (4) and port (2). A shorter
    // answer gives a count of zero or less, hence an empty name.
    ap.Ssid = answerText(12, answerLength() - 8);
    shell_.AddLog(QStringLiteral("AP  : ") + ap.Ssid, forced);
    return true;
}

bool TBoardCommands::ReadWifiText(int t)
{
    TCPIPPARAM& param = state_.FBoardParam;
    send(bytes({uint8_t(SUB_PARAM_READ), uint8_t(PARAM_WIFI_SSID)}));
    if (waitAck(t)) {
        param.WIFI_SSID = answerText(6, answerLength() - 2);
        shell_.AddLog(param.WIFI_SSID, false);
    }
    send(bytes({uint8_t(SUB_PARAM_READ), uint8_t(PARAM_WIFI_PASSWD)}));
    const bool ok = waitAck(t);
    if (ok)
        param.WIFI_PASSWD = answerText(6, answerLength() - 2);  // a secret: never logged
    return ok;
}

bool TBoardCommands::ReadTcpIpParam(int t)
{
    send(bytes({uint8_t(SUB_PARAM_READ), uint8_t(PARAM_TCPIP)}));
    const bool ok = waitAck(t);
    // The fields are read in wire order, each call moving pos on, so these lines cannot be
    // rearranged.
    if (ok && answerLength() == kTcpIpAnswerLength) {
        const uint8_t* a = link().FAnswer.data();
        TCPIPPARAM& p = state_.FBoardParam;
        int pos = 6;
        p.NetFlags = a[pos++];
        p.NetMASK = TakeU32(a, pos);
        p.TCPPort = TakeU16(a, pos);
        p.TCPAddr = TakeU32(a, pos);
        p.TCPServPort = TakeU16(a, pos);
        p.TCPServAddr = TakeU32(a, pos);
        p.GeteWayAddr = TakeU32(a, pos);
        p.DNSAddr = TakeU32(a, pos);
    }
    shell_.AddLog(ok ? QStringLiteral("OK") : QStringLiteral("NG"), false);
    return ok;
}

bool TBoardCommands::ReadBoardParam(int t)
{
    // The settings are changed only after both reads succeed; a failed first read skips the
    // second.
    if (!ReadWifiText(t) || !ReadTcpIpParam(t))
        return false;
    const TCPIPPARAM& p = state_.FBoardParam;
    TOptionSettings& opt = state_.opt;
    opt.TCPPort = p.TCPPort;
    opt.fTCPServer = int(p.TCPAddr);
    opt.TCPServPort = p.TCPServPort;
    opt.TCPServAddr = QString::number(p.TCPServAddr);  // the 32-bit value in decimal digits
    return true;
}

bool TBoardCommands::GetTargetId()
{
    send(bytes({SUB_TARGET_ID}));
    const auto& a = link().FAnswer;
    if (!link().WaitAnswer() || answerLength() != 7 || a[4] != SUB_TARGET_ID)
        return false;
    shell_.AddLog(QStringLiteral("ターゲットID情報"), false);
    int p = 9;
    const uint16_t id = TakeU16(a.data(), p);
    state_.FTargetId = id;
    // Four hex digits, padded with zeros: 0x1A is logged as 001A.
    shell_.AddLog(QStringLiteral("ID : ") + QStringLiteral("%1").arg(id, 4, 16, QChar('0')).toUpper(), true);
    return true;
}

bool TBoardCommands::GetRomVersion()
{
    // Cleared first, so a failed query leaves an empty version and not that of an earlier read.
    state_.FRomVersion.clear();
    shell_.AddLog(QStringLiteral("I/FボードのＲＯＭのバージョン情報"), false);
    link().SendRomVersionQuery();
    if (!link().WaitAnswer())
        return false;
    state_.FRomVersion = answerText(5, answerLength() - 1);
    return true;
}

bool TBoardCommands::GetModelName()
{
    shell_.AddLog(QStringLiteral("機種名（ModelName）の取得"), false);
    link().SendModelNameQuery();
    if (!link().WaitAnswer())
        return false;
    state_.FModelName = answerText(5, answerLength() - 1);
    return true;
}

bool TBoardCommands::GetModelNameWhenBack(Millis total, Millis eachTry)
{
    shell_.AddLog(QStringLiteral("機種名（ModelName）の取得"), false);
    const uint32_t start = appClock().tickCount();
    // A negative total counts as zero, which ends in the time-out line before any query is sent.
    const auto limit = static_cast<uint32_t>(std::max<int64_t>(0, total.count()));
    for (;;) {
        const uint32_t elapsed = ticksSince(start, appClock().tickCount());
        if (elapsed >= limit) {
            link().AddLog(QStringLiteral("レスポンス待ち　タイムオーバー"));
            return false;
        }
        link().SendModelNameQuery();
        // The last try is cut to the time left: with 10000 ms in total and 3000 per try, queries
        // go out at about 0, 3000, 6000 and 9000, the last waiting 1000. No value means silence
        // and another query; false ends the loop at once.
        const std::optional<bool> answered = link().WaitAnswerWithin(std::min(eachTry, Millis(limit - elapsed)));
        if (answered) {
            if (!*answered)
                return false;
            state_.FModelName = answerText(5, answerLength() - 1);
            return true;
        }
    }
}

}  // namespace kf
