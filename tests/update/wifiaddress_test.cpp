#include "wifiaddress.h"

#include <gtest/gtest.h>

using namespace kf;

namespace {
NetAdapter wifi(std::initializer_list<const char*> addresses, bool isWifi = true)
{
    NetAdapter a{"wlan0", isWifi, {}};
    for (const char* s : addresses)
        a.addresses << QHostAddress(QString::fromLatin1(s));
    return a;
}

// One row of a check table: the adapters, or the Windows table they are read
// from; the verdict; the lines the check logs.
template <typename Input>
struct CheckCase {
    const char* name;
    std::vector<Input> input;
    bool expected;
    QStringList lines;
};

void expectCheck(const char* name, const std::vector<NetAdapter>& adapters, bool expected, const QStringList& lines)
{
    QStringList logged;
    EXPECT_EQ(CheckWiFiAddress(adapters, logged), expected) << name;
    EXPECT_EQ(logged, lines) << name;
}
}  // namespace

TEST(CheckWiFiAddress, LastDecisiveAddressOfAWifiAdapterWins)
{
    const CheckCase<NetAdapter> cases[] = {
        {"board network", {wifi({"192.168.0.3"})}, true, {}},
        {"link-local only", {wifi({"169.254.12.34"})}, false, {"IPv4:169.254.12.34"}},
        {"other network", {wifi({"192.168.1.20"})}, false, {}},
        {"link-local examined last", {wifi({"192.168.0.5"}), wifi({"169.254.1.1"})}, false, {"IPv4:169.254.1.1"}},
        {"board network examined last", {wifi({"169.254.1.1", "192.168.0.9"})}, true, {"IPv4:169.254.1.1"}},
        {"wired adapter ignored", {wifi({"192.168.0.3"}, false)}, false, {}},
        {"IPv6 only", {wifi({"fe80::1", "2001:db8::1"})}, false, {}},
        {"no adapters", {}, false, {}},
    };
    for (const auto& c : cases)
        expectCheck(c.name, c.input, c.expected, c.lines);
}

// The adapter table as the Windows call answers it, read and checked end to
// end: which adapters count as Wi-Fi is decided by the friendly name alone.
TEST(CheckWiFiAddress, RecordedWindowsAdapterTable)
{
    const auto v4 = [](int a, int b, int c, int d) {
        const char bytes[] = {char(a), char(b), char(c), char(d)};
        return AdapterTableEntry::Unicast{kTableIPv4, QByteArray(bytes, 4)};
    };
    const AdapterTableEntry::Unicast linkLocal6{kTableIPv6, QByteArray::fromHex("fe800000000000000000000000000001")};
    const CheckCase<AdapterTableEntry> cases[] = {
        {"Wi-Fi in the board network", {{"Ethernet", {v4(10, 0, 0, 2)}}, {"Wi-Fi", {linkLocal6, v4(192, 168, 0, 3)}}},
         true, {}},
        {"Wi-Fi self-assigned", {{"Wi-Fi", {linkLocal6, v4(169, 254, 12, 34)}}}, false, {"IPv4:169.254.12.34"}},
        {"second Wi-Fi adapter self-assigned last",
         {{"Wi-Fi", {v4(192, 168, 0, 5)}}, {"Wi-Fi 2", {v4(169, 254, 1, 1)}}}, false, {"IPv4:169.254.1.1"}},
        {"renamed or lower-case adapters are not looked at",
         {{"WLAN", {v4(192, 168, 0, 3)}}, {"wi-fi", {v4(169, 254, 1, 1)}}}, false, {}},
        {"wired adapter in the board network", {{"Ethernet", {v4(192, 168, 0, 3)}}}, false, {}},
        {"Wi-Fi with IPv6 only", {{"Wi-Fi", {linkLocal6}}}, false, {}},
        {"empty table (the call failed)", {}, false, {}},
    };
    for (const auto& c : cases)
        expectCheck(c.name, adaptersFromTable(c.input), c.expected, c.lines);
}
