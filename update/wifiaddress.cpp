#include "wifiaddress.h"

namespace kf {

namespace {
const QString kBoardNetwork = QStringLiteral("192.168.0");
const QString kLinkLocal = QStringLiteral("169.254.");
}  // namespace

bool CheckWiFiAddress(const std::vector<NetAdapter>& adapters, QStringList& linkLocalLines)
{
    bool result = false;
    for (const NetAdapter& adapter : adapters) {
        if (!adapter.wifi)
            continue;
        for (const QHostAddress& address : adapter.addresses) {
            if (address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const QString line = QStringLiteral("IPv4:") + address.toString();
            if (line.contains(kBoardNetwork)) {
                result = true;
            } else if (line.contains(kLinkLocal)) {
                result = false;
                linkLocalLines << line;
            }
        }
    }
    return result;
}

}  // namespace kf
