#pragma once

#include <QHostAddress>
#include <QUdpSocket>

namespace kf::test {

// A UDP port that nobody on this machine holds on `address` now (0 when none
// could be had). A board simulator's update receiver in a test gets one of
// its own: a simulator elsewhere on the machine on the usual port never
// takes it away (Wine refuses a port taken on any other loopback address).
inline quint16 freeUdpPort(const QHostAddress& address)
{
    QUdpSocket probe;
    return probe.bind(address, 0) ? probe.localPort() : 0;
}

}  // namespace kf::test
