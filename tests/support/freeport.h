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

// The loopback address a test's simulated board is given, from the one it
// would have of its own (127.x.y.z, so boards of tests side by side never
// share an update port). Not under Wine: it binds a socket meant for one
// loopback address to the whole interface, so the board's answers leave from
// 127.0.0.1 (measured), and an uploader rightly takes no answer from another
// address than the board's. There every board is 127.0.0.1, on a port of its
// own where the test can choose one.
inline QString boardAddress(const QString& ownAddress)
{
#ifdef Q_OS_WIN
    Q_UNUSED(ownAddress);
    return QStringLiteral("127.0.0.1");
#else
    return ownAddress;
#endif
}

}  // namespace kf::test
