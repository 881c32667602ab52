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
}  // namespace

TEST(CheckWiFiAddress, LastDecisiveAddressOfAWifiAdapterWins)
{
    struct Case {
        const char* name;
        std::vector<NetAdapter> adapters;
        bool expected;
        QStringList lines;
    };
    const Case cases[] = {
        {"board network", {wifi({"192.168.0.3"})}, true, {}},
        {"link-local only", {wifi({"169.254.12.34"})}, false, {"IPv4:169.254.12.34"}},
        {"other network", {wifi({"192.168.1.20"})}, false, {}},
        {"link-local examined last", {wifi({"192.168.0.5"}), wifi({"169.254.1.1"})}, false, {"IPv4:169.254.1.1"}},
        {"board network examined last", {wifi({"169.254.1.1", "192.168.0.9"})}, true, {"IPv4:169.254.1.1"}},
        {"wired adapter ignored", {wifi({"192.168.0.3"}, false)}, false, {}},
        {"IPv6 only", {wifi({"fe80::1", "2001:db8::1"})}, false, {}},
        {"no adapters", {}, false, {}},
    };
    for (const auto& c : cases) {
        QStringList lines;
        EXPECT_EQ(CheckWiFiAddress(c.adapters, lines), c.expected) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}
