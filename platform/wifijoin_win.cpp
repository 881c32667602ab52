#include "wifijoin.h"

namespace kf {

namespace {
// Where the system offers no way yet (Windows: its own Wi-Fi interface is a
// later step), the technician joins by hand as before.
class NoWifiJoin final : public WifiJoin {
public:
    WifiStep join(const QString&, const QString&, Millis) override
    {
        return {false, wifiJoinUnavailable()};
    }
    WifiStep restore() override { return {true, {}}; }
};
}  // namespace

QString wifiJoinUnavailable()
{
    return QStringLiteral("このシステムでは使えません");
}

std::unique_ptr<WifiJoin> createWifiJoin(const QString&)
{
    return std::make_unique<NoWifiJoin>();
}

}  // namespace kf
