/*
 * Turns the text of a board option into a change of SimConfig, and supplies the help shown for it.
 * One table pairs each option's name and help with a function that checks the value and stores it;
 * small factories build most of these functions from a pointer to the field to set. applyOption
 * splits the text at the equals sign, finds the entry by name and runs its function, while
 * boardOptions hands out only the help half. Options act on the config as they come, so a later
 * one overrides an earlier one on the same field: --target-id followed by --no-target-id leaves no
 * target.
 */
#include "options.h"

#include "isolatednetwork.h"

#include <QHostAddress>
#include <functional>
#include <limits>

namespace sim {

namespace {

using Apply = std::function<bool(SimConfig&, const QString&)>;

// apply returns false for a value it refuses; applyOption then words the error, so no apply
// function reports anything itself.
struct Option {
    OptionSpec help;
    Apply apply;
};

// Accepts decimal, or hexadecimal after 0x, from 0 to max inclusive. 0x44 gives 68, while 010
// gives 10 because a leading zero does not mean octal. Empty text, a negative number or trailing
// letters give nullopt.
std::optional<long long> parseNumber(const QString& text, long long max)
{
    bool ok = false;
    const long long v = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toLongLong(&ok, 16)
                                                                                    : text.toLongLong(&ok, 10);
    if (!ok || v < 0 || v > max)
        return std::nullopt;
    return v;
}

// A template because the fields differ in type. max must fit the field, as the cast would
// otherwise cut the number short: 0xFF for an 8-bit id, 0xFFFF for a port. The lambda captures by
// copy, since it stays in the table long after this call has returned.
template <typename T>
Apply boardNumber(T BoardState::*member, long long max)
{
    return [=](SimConfig& c, const QString& v) {
        const auto n = parseNumber(v, max);
        if (n)
            c.board.*member = static_cast<T>(*n);
        return n.has_value();
    };
}

// The upper limit is the largest int, so a delay given here also fits code that takes milliseconds
// as an int.
Apply millis(Millis Scenario::*member)
{
    return [=](SimConfig& c, const QString& v) {
        const auto n = parseNumber(v, std::numeric_limits<int>::max());
        if (n)
            c.scenario.*member = Millis(*n);
        return n.has_value();
    };
}

// The value is cast to int, so max must not exceed the int range; both limits used in the table
// are about a million.
Apply pace(int UploadPace::*member, long long max)
{
    return [=](SimConfig& c, const QString& v) {
        const auto n = parseNumber(v, max);
        if (n)
            c.scenario.uploadPace.*member = static_cast<int>(*n);
        return n.has_value();
    };
}

// Limited to 60000 ms, one minute, unlike the scenario delays set through millis.
Apply paceMillis(Millis UploadPace::*member)
{
    return [=](SimConfig& c, const QString& v) {
        const auto n = parseNumber(v, 60000);
        if (n)
            c.scenario.uploadPace.*member = Millis(*n);
        return n.has_value();
    };
}

// Latin-1 gives one byte per character, so the limit of 200 bytes is also 200 characters. An empty
// value is accepted and stores an empty text.
Apply text(QByteArray BoardState::*member)
{
    return [=](SimConfig& c, const QString& v) {
        const QByteArray bytes = v.toLatin1();
        if (bytes.size() > 200)
            return false;  // must fit one answer frame
        c.board.*member = bytes;
        return true;
    };
}

// The field is optional: left unset, no sub-command is singled out, which 0 could not express
// because 0 is itself an accepted value.
Apply subCommand(std::optional<uint8_t> Scenario::*member)
{
    return [=](SimConfig& c, const QString& v) {
        const auto n = parseNumber(v, 0xFF);
        if (n)
            c.scenario.*member = static_cast<uint8_t>(*n);
        return n.has_value();
    };
}

// For switches without a value. applyOption passes a null string only when there was no equals
// sign, so --silent is taken, while --silent= and --silent=1 are both refused.
Apply flag(std::function<void(SimConfig&)> set)
{
    return [set = std::move(set)](SimConfig& c, const QString& v) {
        if (!v.isNull())
            return false;
        set(c);
        return true;
    };
}

// The words are matched exactly, case included. An unknown word changes nothing in the config.
bool applyReport(SimConfig& c, const QString& v)
{
    if (v == QLatin1String("auto"))
        c.scenario.report = ReportMode::ByImage;
    else if (v == QLatin1String("br"))
        c.scenario.report = ReportMode::AlwaysBr;
    else if (v == QLatin1String("none"))
        c.scenario.report = ReportMode::Never;
    else if (v == QLatin1String("unplug"))
        c.scenario.report = ReportMode::Unplug;
    else
        return false;
    return true;
}

bool applyAuth(SimConfig& c, const QString& v)
{
    if (v == QLatin1String("none"))
        c.scenario.auth = AuthScheme::None;
    else if (v == QLatin1String("md5"))
        c.scenario.auth = AuthScheme::Md5;
    else if (v == QLatin1String("sha256"))
        c.scenario.auth = AuthScheme::Sha256;
    else
        return false;
    return true;
}

bool applyPasswordHash(SimConfig& c, const QString& v)
{
    if (v == QLatin1String("md5"))
        c.scenario.passwordHash = PasswordHash::Md5;
    else if (v == QLatin1String("sha256"))
        c.scenario.passwordHash = PasswordHash::Sha256;
    else
        return false;
    return true;
}

// SUB or SUB:NTH
Apply trigger(std::optional<Trigger> Scenario::*member)
{
    // 0x41:3 stores sub-command 0x41 with a count of 3, and 0x41 alone stores a count of 1.
    // Counting starts at 1, so 0x41:0 is refused, as are an empty count in 0x41: and a third part.
    // The field is written only after all checks have passed.
    return [=](SimConfig& c, const QString& v) {
        const QStringList parts = v.split(QLatin1Char(':'));
        const auto sub = parseNumber(parts.value(0), 0xFF);
        const auto nth = parts.size() > 1 ? parseNumber(parts[1], 1000) : std::optional<long long>(1);
        if (!sub || !nth || *nth < 1 || parts.size() > 2)
            return false;
        c.scenario.*member = Trigger{static_cast<uint8_t>(*sub), static_cast<int>(*nth)};
        return true;
    };
}

// SUB[:CODE[:FROM]]: the CODE taken out, the rest is a trigger.
bool applyNack(SimConfig& c, const QString& v)
{
    // The code sits in the middle and is taken out first: 0x20:0x15:3 leaves 0x20:3 for trigger,
    // so code 0x15 applies from the third receipt. With 0x20 alone, the code is 0x44 and the count
    // 1. To give a count, the code must be given too, as 0x20::3 has an empty code and is refused.
    QStringList parts = v.split(QLatin1Char(':'));
    const auto code = parts.size() > 1 ? parseNumber(parts.takeAt(1), 0xFF) : std::optional<long long>(0x44);
    // The code is tested before trigger runs, so a bad code leaves nackFrom as it was. A surplus
    // fourth part is caught by trigger, which accepts two at most.
    if (!code || !trigger(&Scenario::nackFrom)(c, parts.join(QLatin1Char(':'))))
        return false;
    c.scenario.nackCode = static_cast<uint8_t>(*code);
    return true;
}

bool applyLineNoise(SimConfig& c, const QString& v)
{
    if (v == QLatin1String("stray"))
        c.scenario.lineNoise = LineNoise::Stray;
    else if (v == QLatin1String("long-frames"))
        c.scenario.lineNoise = LineNoise::LongFrames;
    else
        return false;
    return true;
}

bool applyUnplug(SimConfig& c, const QString& v)
{
    // The word upload cannot be mistaken for a sub-command, since those are numbers. It sets a
    // field of its own, so giving --unplug twice can arm both an upload and a sub-command trigger.
    if (v == QLatin1String("upload")) {
        c.scenario.unplugOnUpload = true;
        return true;
    }
    return trigger(&Scenario::unplugOn)(c, v);
}

// Built on first use and kept for the life of the program. The order here is the order of the
// help. Names must be unique, because applyOption stops at the first match and a second entry of
// the same name would never be reached. Defaults quoted in the help are plain text and do not set
// anything, so they have to be kept in step with the config by hand.
const std::vector<Option>& table()
{
    static const std::vector<Option> options{
        {{"silent", {}, "the board answers nothing"}, flag([](SimConfig& c) { c.scenario.silent = true; })},
        {{"silent-from", "SUB[:NTH]", "fall silent for good on the NTH (1) receipt of sub-command SUB"},
         trigger(&Scenario::silentFrom)},
        {{"nack", "SUB[:CODE[:FROM]]", "refuse sub-command SUB with NACK error CODE (0x44), from its FROM-th (1) receipt on"}, applyNack},
        {{"nack-times", "N", "refuse only N times (then answer again: a flaky line); 0, the default, for good"},
         [](SimConfig& c, const QString& v) {
             const auto n = parseNumber(v, 1000);
             if (n)
                 c.scenario.nackTimes = static_cast<int>(*n);
             return n.has_value();
         }},
        {{"bad-sum", "SUB", "answer sub-command SUB with a wrong checksum"}, subCommand(&Scenario::badSumSubCommand)},
        {{"report", "auto|br|none|unplug", "update report: by the image's check (auto), always \"BR\", none, or the cable pulled instead"}, applyReport},
        {{"once", {}, "the update's fault (report, never-join, version-after, unplug=upload) on the first update only"},
         flag([](SimConfig& c) { c.scenario.updateFaultOnce = true; })},
        {{"never-join", {}, "the PC never joins the access point"},
         flag([](SimConfig& c) { c.scenario.neverJoin = true; })},
        {{"join-delay", "MS", "the PC joins this long after the update mode starts (1500)"},
         millis(&Scenario::joinDelay)},
        {{"password", "TEXT", "upload password the board expects (KW5ZRN4072)"}, text(&BoardState::otaPassword)},
        {{"auth", "sha256|md5|none", "upload authentication the firmware speaks (sha256)"}, applyAuth},
        {{"password-hash", "sha256|md5", "how SHA-256 firmware stores the upload password (sha256)"},
         applyPasswordHash},
        {{"version-after", "TEXT", "ROM version after a good upload (default: the image's)"},
         [](SimConfig& c, const QString& v) {
             c.scenario.versionAfterUpdate = v.toLatin1();
             return v.size() <= 200;
         }},
        {{"rom", "TEXT", "ROM version before the update (1040DLK00)"}, text(&BoardState::romVersion)},
        {{"model", "TEXT", "model name (XB-RM31 rev.B)"}, text(&BoardState::modelName)},
        {{"target-id", "ID", "target ID (0x31A7)"}, boardNumber(&BoardState::targetId, 0xFFFF)},
        {{"no-target-id", {}, "no target attached: the target-ID answer is empty"},
         flag([](SimConfig& c) { c.board.targetId.reset(); })},
        {{"unplug", "SUB[:NTH]|upload", "pull the cable on the NTH (1) receipt of sub-command SUB, or when an upload starts"},
         applyUnplug},
        {{"one-way", {}, "the line back to the program is broken: the board acts on every command, nothing it sends arrives"},
         flag([](SimConfig& c) { c.scenario.oneWay = true; })},
        {{"line-noise", "stray|long-frames", "every 0.7 s the program receives stray STX/ETX/CR bytes, or a frame head claiming 255 data bytes"},
         applyLineNoise},
        {{"slow", "MS", "every answer comes this late"}, millis(&Scenario::answerDelay)},
        {{"late", "SUB[:NTH]", "the answer to the NTH (1) receipt of sub-command SUB comes late (see --late-by)"},
         trigger(&Scenario::lateOn)},
        {{"late-by", "MS", "how late the --late answer comes (12000)"}, millis(&Scenario::lateBy)},
        {{"upload-rate", "KB/S", "take an upload at this many kilobytes a second, as a radio and the flash would (at once)"},
         pace(&UploadPace::rateKBps, 1000000)},
        {{"sector-time", "MS", "erase and write each 4096-byte flash sector of an upload in MS, reading nothing meanwhile (0)"},
         paceMillis(&UploadPace::sectorTime)},
        {{"answer-delay", "MS", "what the board sends back over the air during an upload arrives MS late (0)"},
         paceMillis(&UploadPace::answerDelay)},
        {{"receive-window", "BYTES", "the board's network stack holds this much of an upload for the firmware (5744 when it paces the upload, else the system's)"},
         pace(&UploadPace::receiveWindow, 1 << 20)},
        {{"boot-reports", {}, "after every restart send a text, clock, second-UID and tag report"},
         flag([](SimConfig& c) { c.scenario.bootReports = true; })},
        {{"restart-delay", "MS", "silence after a restart (800; the program pauses 1000 ms after one)"},
         millis(&Scenario::restartDelay)},
        {{"booting", "MS", "still starting when the simulator starts: deaf to everything for MS (0)"},
         millis(&Scenario::bootingAtStart)},
        {{"mode", "WORD", "operation-mode word (0x0102; bits 0-2 = 0 is USB mode)"},
         [](SimConfig& c, const QString& v) {
             // The word goes into both mode fields, so the two are equal when the board starts.
             const auto n = parseNumber(v, 0xFFFF);
             if (n)
                 c.board.modeWord = c.board.activeMode = static_cast<uint16_t>(*n);
             return n.has_value();
         }},
        {{"id", "N", "the board's ID byte (0)"}, boardNumber(&BoardState::id, 0xFF)},
        {{"ip", "ADDR", "the board's address (127.0.10.1): loopback, or any where lo is the only interface"},
         [](SimConfig& c, const QString& v) {
             const auto a = parseBoardAddress(v);
             if (a)
                 c.board.ipAddr = *a;
             return a.has_value();
         }},
        {{"reported-ip", "ADDR", "the address the board reports, where not its own: 0.0.0.0, or one --ip takes"},
         [](SimConfig& c, const QString& v) {
             const auto a = v == QLatin1String("0.0.0.0") ? std::optional<uint32_t>(0) : parseBoardAddress(v);
             if (a)
                 c.board.reportedIpAddr = *a;
             return a.has_value();
         }},
        {{"ota-port", "PORT", "update port the board reports (3232), whatever it listens on"},
         boardNumber(&BoardState::otaPort, 0xFFFF)},
        {{"ota-listen-port", "PORT", "UDP port the update receiver listens on (3232)"},
         boardNumber(&BoardState::otaListenPort, 0xFFFF)},
        {{"ap-ssid", "TEXT", "access point name (XB-RM31-OTA)"}, text(&BoardState::apSsid)},
        {{"wifi-ssid", "TEXT", "stored Wi-Fi network name (line-3)"}, text(&BoardState::wifiSsid)},
        {{"wifi-password", "TEXT", "stored Wi-Fi password"}, text(&BoardState::wifiPassword)},
    };
    return options;
}

}  // namespace

// The help halves are copied once into a static list, so the returned reference stays valid and
// callers never see the apply functions.
const std::vector<OptionSpec>& boardOptions()
{
    static const std::vector<OptionSpec> options = [] {
        std::vector<OptionSpec> s;
        for (const Option& o : table())
            s.push_back(o.help);
        return s;
    }();
    return options;
}

// Takes the option without its leading dashes. error may be null, and it is written only when the
// result is false.
bool applyOption(SimConfig& config, const QString& line, QString* error)
{
    // Only the first equals sign separates, so a value may contain more: password=a=b sets a=b.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    const QString name = eq < 0 ? line : line.left(eq);
    // Null and empty differ here: rom gives a null value, rom= an empty one. The test below and
    // flag both rely on this to tell whether an equals sign was typed.
    const QString value = eq < 0 ? QString() : line.mid(eq + 1);
    for (const Option& o : table()) {
        if (o.help.name != name)
            continue;
        // An option that needs a value is refused here when it has none, before its function runs,
        // so most functions need no null check. A switch goes straight to its function, which
        // refuses any value.
        if ((o.help.valueName.isEmpty() || !value.isNull()) && o.apply(config, value))
            return true;
        if (error)
            *error = QStringLiteral("bad value for %1: \"%2\"").arg(name, value);
        return false;
    }
    if (error)
        *error = QStringLiteral("unknown option \"%1\"").arg(name);
    return false;
}

std::optional<uint32_t> parseBoardAddress(const QString& text)
{
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QHostAddress::IPv4Protocol || !addressStaysHere(address))
        return std::nullopt;
    return address.toIPv4Address();
}

}  // namespace sim
