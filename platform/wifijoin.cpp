#include "wifijoin.h"

#ifdef KF_HAVE_DBUS
#include "wifijoin_nm.h"
#endif

namespace kf {

namespace {
// Where the system offers no way yet (Windows: its own Wi-Fi interface is a
// later step), the technician joins by hand as before.
class NoWifiJoin final : public WifiJoin {
public:
    WifiStep join(const QString&, const QString&, Millis) override
    {
        return {false, QStringLiteral("このシステムでは使えません")};
    }
    WifiStep restore() override { return {true, {}}; }
};
}  // namespace

QString withoutSecret(QString text, const QString& secret)
{
    if (!secret.isEmpty())
        text.replace(secret, QStringLiteral("***"));
    return text;
}

std::unique_ptr<WifiJoin> createWifiJoin(const QString& interfaceName)
{
#ifdef KF_HAVE_DBUS
    return std::make_unique<NetworkManagerJoin>(QDBusConnection::systemBus(), interfaceName);
#else
    Q_UNUSED(interfaceName);
    return std::make_unique<NoWifiJoin>();
#endif
}

}  // namespace kf
