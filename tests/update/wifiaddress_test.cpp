/*
 * Checks how the PC's adapters are matched against the board's network, and which addresses the
 * check names when it finds no match. Two tables drive the same helper: one holds adapters built
 * by hand, the other holds recorded Windows table entries that are first turned into adapters, so
 * the reading and the check are tested together. Two further tests pin the address and netmask
 * rules on their own. IPv4 values are compared as plain numbers, with the board carried as an
 * address and a mask.
 */
#include "wifiaddress.h"

#include <gtest/gtest.h>

using namespace kf;

namespace {
// The name is the same for every adapter made here, so in the hand-built table Wi-Fi and wired
// differ by the flag alone. IPv6 text is accepted as well as IPv4.
NetAdapter adapter(std::initializer_list<const char*> addresses, bool isWifi = true)
{
    NetAdapter a{"wlan0", isWifi, {}};
    for (const char* s : addresses)
        a.addresses << QHostAddress(QString::fromLatin1(s));
    return a;
}

uint32_t v4(const char* dotted)
{
    return QHostAddress(QString::fromLatin1(dotted)).toIPv4Address();
}

// A board at 192.168.4.1/24, as on its own access point.
const BoardNetwork kBoard{v4("192.168.4.1"), v4("255.255.255.0")};

// One row of a check table: the adapters, or the Windows table they are read
// from; the board; the verdict; the lines the check logs.
template <typename Input>
struct CheckCase {
    const char* name;
    std::vector<Input> input;
    BoardNetwork board;
    bool expected;
    // Empty means that nothing may be logged, not that the log is left unchecked.
    QStringList lines;
};

// Both checks are non-fatal and carry the row's name, so one failing row still lets the later rows
// run.
void expectCheck(const char* name, const std::vector<NetAdapter>& adapters, const BoardNetwork& board, bool expected,
                 const QStringList& lines)
{
    // Fresh for each row, so lines logged for one cannot satisfy or spoil the next.
    QStringList logged;
    EXPECT_EQ(CheckWiFiAddress(adapters, board, logged), expected) << name;
    EXPECT_EQ(logged, lines) << name;
}
}  // namespace

TEST(CheckWiFiAddress, ThePcMustHoldAnAddressInTheBoardsOwnNetwork)
{
    const CheckCase<NetAdapter> cases[] = {
        {"in the board's network", {adapter({"192.168.4.2"})}, kBoard, true, {}},
        {"the old fixed network is no longer taken for the board's", {adapter({"192.168.0.3"})}, kBoard, false, {}},
        {"a wider mask of the board takes the neighbour in", {adapter({"192.168.5.9"})},
         {v4("192.168.4.1"), v4("255.255.254.0")}, true, {}},
        {"self-assigned only: named", {adapter({"169.254.12.34"})}, kBoard, false, {"IPv4:169.254.12.34"}},
        {"self-assigned and in the network: nothing to say", {adapter({"169.254.1.1"}), adapter({"192.168.4.7"})},
         kBoard, true, {}},
        {"the loopback adapter counts (a namespace has only lo)", {adapter({"127.0.0.1", "192.168.4.2"}, false)},
         kBoard, true, {}},
        {"a wired adapter in the board's network does not count", {adapter({"192.168.4.7"}, false)}, kBoard, false,
         {}},
        {"a wired adapter's address besides a Wi-Fi one elsewhere",
         {adapter({"192.168.4.7"}, false), adapter({"10.1.0.5"})}, kBoard, false, {}},
        {"a wired self-assigned address is not named", {adapter({"169.254.1.1"}, false)}, kBoard, false, {}},
        {"a loopback board is on the PC itself", {adapter({"127.0.0.1"}, false)},
         {v4("127.0.10.1"), v4("255.255.255.0")}, true, {}},
        {"no valid mask reported: 255.255.255.0", {adapter({"192.168.4.200"})}, {v4("192.168.4.1"), 0}, true, {}},
        {"no valid mask reported, other network", {adapter({"10.0.0.2"})}, {v4("192.168.4.1"), 0}, false, {}},
        {"IPv6 only", {adapter({"fe80::1", "2001:db8::1"})}, kBoard, false, {}},
        {"no adapters", {}, kBoard, false, {}},
    };
    for (const auto& c : cases)
        expectCheck(c.name, c.input, c.board, c.expected, c.lines);
}

TEST(CheckWiFiAddress, OnlyAnAddressOfOneHostIsABoardAddress)
{
    const struct {
        const char* address;
        const char* mask;
        bool unicast;
    } cases[] = {
        {"192.168.4.1", "255.255.255.0", true},    {"127.0.10.1", "255.255.255.0", true},
        {"127.0.10.255", "255.255.255.0", true},   // every loopback address is this PC
        {"0.0.0.0", "255.255.255.0", false},       {"0.1.2.3", "0.0.0.0", false},
        {"255.255.255.255", "255.255.255.0", false}, {"192.168.4.255", "255.255.255.0", false},
        {"192.168.4.0", "255.255.255.0", false},   {"192.168.4.255", "255.255.0.0", true},
        {"192.168.4.255", "0.0.0.0", false},       // no mask reported: the common one
        {"224.0.0.251", "255.255.255.0", false},   {"239.255.255.250", "255.255.255.0", false},
        {"240.0.0.1", "255.255.255.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isUnicastAddress(v4(c.address), v4(c.mask)), c.unicast) << c.address << " / " << c.mask;
}

TEST(CheckWiFiAddress, UsableNetmask)
{
    EXPECT_EQ(usableNetmask(v4("255.255.255.0")), v4("255.255.255.0"));
    EXPECT_EQ(usableNetmask(v4("255.255.0.0")), v4("255.255.0.0"));
    EXPECT_EQ(usableNetmask(0), v4("255.255.255.0"));
    // The one bits must run unbroken from the top; here a zero octet lies between two full ones,
    // so the common mask is used instead.
    EXPECT_EQ(usableNetmask(v4("255.0.255.0")), v4("255.255.255.0"));  // not a mask
}

// The adapter table as the Windows call answers it, read and checked end to
// end: only the self-assigned addresses of adapters named "Wi-Fi" are named.
TEST(CheckWiFiAddress, RecordedWindowsAdapterTable)
{
    const auto v4bytes = [](int a, int b, int c, int d) {
        const char bytes[] = {char(a), char(b), char(c), char(d)};
        return AdapterTableEntry::Unicast{kTableIPv4, QByteArray(bytes, 4)};
    };
    const AdapterTableEntry::Unicast linkLocal6{kTableIPv6, QByteArray::fromHex("fe800000000000000000000000000001")};
    // The name match is exact in case, as "wi-fi" is not named, yet a numbered "Wi-Fi 2" is.
    const CheckCase<AdapterTableEntry> cases[] = {
        {"Wi-Fi in the board network",
         {{"Ethernet", {v4bytes(10, 0, 0, 2)}}, {"Wi-Fi", {linkLocal6, v4bytes(192, 168, 4, 3)}}}, kBoard, true, {}},
        {"Wi-Fi self-assigned", {{"Wi-Fi", {linkLocal6, v4bytes(169, 254, 12, 34)}}}, kBoard, false,
         {"IPv4:169.254.12.34"}},
        {"second Wi-Fi adapter self-assigned",
         {{"Wi-Fi", {v4bytes(10, 1, 0, 5)}}, {"Wi-Fi 2", {v4bytes(169, 254, 1, 1)}}}, kBoard, false,
         {"IPv4:169.254.1.1"}},
        {"renamed adapters' self-assigned addresses are not named",
         {{"WLAN", {v4bytes(169, 254, 3, 3)}}, {"wi-fi", {v4bytes(169, 254, 1, 1)}}}, kBoard, false, {}},
        {"wired adapter in the board network", {{"Ethernet", {v4bytes(192, 168, 4, 3)}}}, kBoard, false, {}},
        {"the loopback pseudo-interface for a board on this PC",
         {{"Ethernet", {v4bytes(10, 0, 0, 2)}}, {"Loopback Pseudo-Interface 1", {v4bytes(127, 0, 0, 1)}}},
         {v4("127.0.10.1"), v4("255.255.255.0")}, true, {}},
        {"Wi-Fi with IPv6 only", {{"Wi-Fi", {linkLocal6}}}, kBoard, false, {}},
        {"empty table (the call failed)", {}, kBoard, false, {}},
    };
    for (const auto& c : cases)
        expectCheck(c.name, adaptersFromTable(c.input), c.board, c.expected, c.lines);
}
