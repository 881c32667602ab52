#pragma once

#include "wifijoin.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariant>
#include <optional>

namespace kf {

// Joining through NetworkManager's D-Bus interface on the given bus (the
// system bus for the program; a private bus with a stand-in service in
// tests). A temporary profile, never connected automatically, carries the
// board's SSID and password; it is removed again by restore().
class NetworkManagerJoin final : public WifiJoin {
public:
    // interfaceName: the Wi-Fi device to use ("wlan1"); empty: the first usable one.
    explicit NetworkManagerJoin(QDBusConnection bus, QString interfaceName = {});
    ~NetworkManagerJoin() override;
    WifiStep join(const QString& ssid, const QString& password, Millis timeout) override;
    WifiStep restore() override;

private:
    std::optional<QDBusMessage> call(const QString& path, const QString& interface, const QString& method,
                                     const QVariantList& args, Millis timeout, QString& error);
    std::optional<QVariant> property(const QString& path, const QString& interface, const QString& name,
                                     Millis timeout, QString& error);
    QString findWifiDevice(Millis timeout, QString& error);
    QString findAccessPoint(const QString& ssid, uint32_t deadlineStart, Millis timeout, QString& error);
    WifiStep awaitActivation(const QString& active, uint32_t deadlineStart, Millis timeout);

    QDBusConnection bus_;
    QString interfaceName_;
    QString device_;
    QString previous_;      // settings path of the connection the device had, if any
    QString previousName_;
    QString added_;         // settings path of the profile the join added
    QString ssid_;
    QString password_;      // only to keep it out of texts that come back from the service
};

}  // namespace kf
