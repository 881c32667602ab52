#pragma once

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

}  // namespace kf
