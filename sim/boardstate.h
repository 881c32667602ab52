#pragma once

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <optional>

namespace sim {

using Millis = std::chrono::milliseconds;

// The update receiver's UDP port. The program always uploads to it, whatever
// port the board reports; tests give each board a free one of its own, so
// that no simulator elsewhere on the machine holds theirs.
inline constexpr uint16_t kOtaListenPort = 3232;

// The board's numeric network parameters, in the order of their wire block.
struct TcpIpBlock {
    uint8_t netFlags = 0x20;          // DHCP
    uint32_t netMask = 0xFFFFFF00;    // 255.255.255.0
    uint16_t tcpPort = 5000;
    uint32_t tcpAddr = 0xC0A80064;    // 192.168.0.100 (printed by the tool, never contacted)
    uint16_t tcpServPort = 6000;
    uint32_t tcpServAddr = 0xC0A80001;
    uint32_t gatewayAddr = 0xC0A80001;
    uint32_t dnsAddr = 0x08080808;
};

// Everything the simulated board remembers. Defaults: an XB-RM31 of the
// tool's firmware family, one version behind, in a mode other than USB.
struct BoardState {
    uint8_t id = 0;
    uint16_t modeWord = 0x0102;     // stored setting, reported by the mode query
    uint16_t activeMode = 0x0102;   // what the board runs since its last start
    QByteArray romVersion = "1040DLK00";
    QByteArray modelName = "XB-RM31 rev.B";
    std::optional<uint16_t> targetId = 0x31A7;
    QByteArray wifiSsid = "line-3";
    QByteArray wifiPassword = "line3-secret";
    TcpIpBlock tcpIp;
    QByteArray apSsid = "XB-RM31-OTA";
    uint32_t ipAddr = 0x7F000A01;   // 127.0.10.1: the board's own address, loopback only
    // What the board reports as its address, where that is not its own: a
    // board in a bad state reports 0.0.0.0 (nothing listens there).
    std::optional<uint32_t> reportedIpAddr;
    uint32_t reportedAddress() const { return reportedIpAddr.value_or(ipAddr); }
    uint16_t otaPort = 3232;        // the port the board reports, whatever it listens on
    uint16_t otaListenPort = kOtaListenPort;  // the port its update receiver listens on
    QByteArray otaPassword = "KW5ZRN4072";
    bool otaMode = false;
    bool pcJoined = false;
};

enum class AuthScheme { None, Md5, Sha256 };
// How firmware of the SHA-256 scheme stores the upload password: as its
// SHA-256 (current) or, built with an older password setting, its MD5.
enum class PasswordHash { Sha256, Md5 };
enum class ReportMode { ByImage, AlwaysBr, Never, Unplug };  // Unplug: the cable is pulled instead
// What reaches the program every 0.7 s besides the board's frames: nothing,
// stray STX, ETX and CR bytes, or frame heads that claim 255 data bytes.
enum class LineNoise { None, Stray, LongFrames };

// How a real board takes an upload over its radio. Every part is off by
// default: the simulator then takes an image as fast as loopback carries it.
struct UploadPace {
    int rateKBps = 0;        // the radio's pace, kilobytes a second; 0: at once
    Millis sectorTime{0};    // each 4096-byte flash sector's erase and write, reading nothing meanwhile
    Millis answerDelay{0};   // what the board sends back arrives this late (the radio's way back)
    int receiveWindow = 0;   // bytes the board's network stack holds for the firmware; 0: the system's
};

// Deviations from a healthy board, each set by one option line.
// The NTH time (from 1) the board receives sub-command SUB.
struct Trigger {
    uint8_t sub = 0;
    int nth = 1;
};

struct Scenario {
    bool silent = false;
    std::optional<Trigger> silentFrom;  // falls silent for good from this command on
    std::optional<Trigger> nackFrom;  // refused from this command on
    uint8_t nackCode = 0x44;
    int nackTimes = 0;  // refused only this many times, then answered again (a flaky line); 0: for good
    std::optional<uint8_t> badSumSubCommand;
    ReportMode report = ReportMode::ByImage;
    bool neverJoin = false;
    Millis joinDelay{1500};
    std::optional<QByteArray> versionAfterUpdate;
    std::optional<Trigger> unplugOn;
    bool unplugOnUpload = false;
    // The update's fault (report, never-join, version-after, unplug=upload)
    // spoils the first update only; the board's next update goes well.
    bool updateFaultOnce = false;
    Millis answerDelay{0};
    std::optional<Trigger> lateOn;  // this one answer comes lateBy late (on top of answerDelay)
    Millis lateBy{12000};
    Millis restartDelay{800};  // back before the program's 1000 ms pause after a restart ends
    Millis bootingAtStart{0};  // still starting when the line opens: deaf this long
    AuthScheme auth = AuthScheme::Sha256;
    PasswordHash passwordHash = PasswordHash::Sha256;
    bool bootReports = false;  // text, clock, second-UID and tag reports after every restart
    UploadPace uploadPace;
    bool oneWay = false;       // the board acts on every command, but nothing it sends arrives
    LineNoise lineNoise = LineNoise::None;
};

struct SimConfig {
    BoardState board;
    Scenario scenario;
};

}  // namespace sim
