/*
 * Decides whether an address stays on this machine: loopback passes at once, other unicast IPv4
 * addresses only if each network interface is loopback.
 */
#include "isolatednetwork.h"

#include <QNetworkInterface>
#include <algorithm>

namespace sim {

namespace {
bool onlyLoopback(const QList<QNetworkInterface>& interfaces)
{
    // all_of() is true for an empty list, so that case is excluded first.
    return !interfaces.isEmpty() && std::all_of(interfaces.begin(), interfaces.end(), [](const QNetworkInterface& i) {
        return i.flags().testFlag(QNetworkInterface::IsLoopBack);
    });
}
}  // namespace

bool addressStaysHere(const QHostAddress& address)
{
    if (address.isLoopback())
        return true;
    return address.protocol() == QAbstractSocket::IPv4Protocol && !address.isMulticast() &&
           !address.isBroadcast() && address != QHostAddress(QHostAddress::AnyIPv4) &&
           onlyLoopback(QNetworkInterface::allInterfaces());
}

}  // namespace sim
