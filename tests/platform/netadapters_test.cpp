/*
 * Feeds hand-built adapter tables to adaptersFromTable and compares the names, Wi-Fi flags and
 * addresses that come out. The helpers v4 and v6 build raw address bytes in network order, and
 * texts turns the results back into strings, so a failed comparison shows readable addresses.
 */
#include "netadapters.h"

#include <gtest/gtest.h>

using namespace kf;

namespace {
AdapterTableEntry::Unicast v4(int a, int b, int c, int d)
{
    const char bytes[] = {char(a), char(b), char(c), char(d)};
    // The length is given because the array has no terminator and an octet may be zero, as in
    // 192.168.0.3.
    return {kTableIPv4, QByteArray(bytes, 4)};
}

AdapterTableEntry::Unicast v6(const char* text)
{
    const Q_IPV6ADDR bytes = QHostAddress(QString::fromLatin1(text)).toIPv6Address();
    return {kTableIPv6, QByteArray(reinterpret_cast<const char*>(bytes.c), 16)};
}

QStringList texts(const QList<QHostAddress>& addresses)
{
    QStringList out;
    for (const QHostAddress& a : addresses)
        out << a.toString();
    return out;
}
}  // namespace

TEST(AdaptersFromTable, NamesAddressesAndWifiAsTheTableGivesThem)
{
    const std::vector<AdapterTableEntry> table = {
        {"Ethernet", {v6("fe80::1"), v4(10, 1, 2, 3)}},
        {"Wi-Fi", {v6("fe80::2"), v4(192, 168, 0, 3), v4(169, 254, 12, 34)}},
        {"Wi-Fi 2", {}},
        {"WLAN", {v4(192, 168, 0, 4)}},
        {"wi-fi", {v4(192, 168, 0, 5)}},
        {"Loopback Pseudo-Interface 1", {v4(127, 0, 0, 1), v6("::1")}},
    };
    const std::vector<NetAdapter> adapters = adaptersFromTable(table);
    // Fatal on a mismatch, because the lines below index both lists with the same i and reach for
    // adapters[5].
    ASSERT_EQ(adapters.size(), table.size());
    // "Wi-Fi" and "Wi-Fi 2" count as wireless, "WLAN" and "wi-fi" do not: the expected match is on
    // the name's text and is case-sensitive.
    const bool wifi[] = {false, true, true, false, false, false};
    for (size_t i = 0; i < adapters.size(); ++i) {
        EXPECT_EQ(adapters[i].name, table[i].friendlyName);
        EXPECT_EQ(adapters[i].wifi, wifi[i]) << adapters[i].name.toStdString();
    }
    EXPECT_EQ(texts(adapters[0].addresses), (QStringList{"fe80::1", "10.1.2.3"}));
    EXPECT_EQ(texts(adapters[1].addresses), (QStringList{"fe80::2", "192.168.0.3", "169.254.12.34"}));
    EXPECT_TRUE(adapters[2].addresses.isEmpty());
    EXPECT_EQ(texts(adapters[5].addresses), (QStringList{"127.0.0.1", "::1"}));
}

TEST(AdaptersFromTable, AddressesOfOtherFamiliesOrWrongLengthsAreLeftOut)
{
    // Four entries that must be dropped stand before a good one, so the test also shows that a bad
    // entry does not end the list.
    const std::vector<AdapterTableEntry> table = {{"Wi-Fi",
                                                   {{kTableIPv4, QByteArray(3, '\1')},
                                                    {kTableIPv6, QByteArray(4, '\1')},
                                                    {10, QByteArray(16, '\1')},  // Linux's AF_INET6 means nothing here
                                                    {0, {}},
                                                    v4(192, 168, 0, 7)}}};
    EXPECT_EQ(texts(adaptersFromTable(table).at(0).addresses), (QStringList{"192.168.0.7"}));
}
