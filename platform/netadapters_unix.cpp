/*
 * Lists the adapters through Qt's interface enumeration, with the kernel's sysfs entries as a
 * second source for what is wireless.
 */
#include "netadapters.h"

#include <QFileInfo>
#include <QNetworkInterface>

namespace kf {

namespace {
bool isWifi(const QNetworkInterface& iface)
{
    if (iface.type() == QNetworkInterface::Wifi)
        return true;
    // Sysfs directories go by the system's interface name, so name() is used here, not
    // humanReadableName().
    const QString sys = QStringLiteral("/sys/class/net/") + iface.name();
    return QFileInfo::exists(sys + QStringLiteral("/wireless")) || QFileInfo::exists(sys + QStringLiteral("/phy80211"));
}
}  // namespace

std::vector<NetAdapter> listNetAdapters()
{
    std::vector<NetAdapter> adapters;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        NetAdapter a{iface.humanReadableName(), isWifi(iface), {}};
        for (const QNetworkAddressEntry& entry : iface.addressEntries())
            a.addresses << entry.ip();
        // An interface without addresses is listed too.
        adapters.push_back(std::move(a));
    }
    return adapters;
}

}  // namespace kf
