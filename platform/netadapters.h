#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <vector>

namespace kf {

// One network adapter of the PC, in the order the system lists them.
struct NetAdapter {
    QString name;
    bool wifi = false;               // a wireless (Wi-Fi) adapter
    QList<QHostAddress> addresses;   // unicast addresses in the system's order, IPv4 and IPv6
};

// The PC's adapters. On Linux an adapter is Wi-Fi when the kernel marks it
// wireless; on Windows when its friendly name says "Wi-Fi".
std::vector<NetAdapter> listNetAdapters();

// One adapter of the Windows adapter table (GetAdaptersAddresses) as it was
// answered: the friendly name and each unicast address as its socket-address
// family and raw address bytes (network order). Kept apart from the call so
// that the reading of it can be checked with recorded answers anywhere.
struct AdapterTableEntry {
    struct Unicast {
        int family;  // the Windows address family: kTableIPv4, kTableIPv6, others
        QByteArray address;
    };
    QString friendlyName;
    std::vector<Unicast> unicast;
};
inline constexpr int kTableIPv4 = 2;   // AF_INET
inline constexpr int kTableIPv6 = 23;  // AF_INET6 of Windows

// The adapters of a table, in its order. An adapter is Wi-Fi when its
// friendly name contains "Wi-Fi" (exact case: a renamed adapter is not);
// addresses of other families, or of the wrong length, are left out.
std::vector<NetAdapter> adaptersFromTable(const std::vector<AdapterTableEntry>& table);

}  // namespace kf
