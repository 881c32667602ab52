/*
 * Picks NetworkManager on the system bus and, with an empty reason, reports joining as available.
 */
#include "wifijoin.h"

#include "wifijoin_nm.h"

namespace kf {

QString wifiJoinUnavailable()
{
    return {};
}

std::unique_ptr<WifiJoin> createWifiJoin(const QString& interfaceName)
{
    return std::make_unique<NetworkManagerJoin>(QDBusConnection::systemBus(), interfaceName);
}

}  // namespace kf
