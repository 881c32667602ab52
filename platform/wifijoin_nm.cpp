/*
 * Drives NetworkManager over D-Bus to put a Wi-Fi device on one access point and later give it
 * back. The steps of a join share one start tick and one timeout, from choosing the device to
 * waiting for the activation of a temporary profile. Requests go out asynchronously through
 * boundedCall(); signals only cut waits short, and what counts is the state read afterwards.
 * added_ marks a join to undo: it is set once the service has taken the profile, and restore()
 * does nothing while it is empty.
 */
#include "wifijoin_nm.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QUuid>
#include <algorithm>

namespace kf {

namespace {
const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kWireless = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kAccessPoint = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kProfile = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// D-Bus has no empty object path: the service reports "no active connection" as this one, and
// ActivateConnection takes it as "no particular access point".
const QString kNoObject = QStringLiteral("/");

constexpr uint32_t kDeviceTypeWifi = 2;
constexpr uint32_t kDeviceStateDisconnected = 30;  // below: unmanaged or unavailable (radio off)
// States of an active connection. Other values, such as 1 while it is still activating, keep
// awaitActivation() waiting.
constexpr uint32_t kActivated = 2;
constexpr uint32_t kDeactivating = 3;
constexpr uint32_t kDeactivated = 4;
// One answer of the service; the whole join has its own bound on top.
constexpr Millis kCallBound{5000};
// The service announces changes by signals; a look now and then covers one
// that slipped by before the subscription.
constexpr Millis kRecheck{500};

using NmSettings = QMap<QString, QVariantMap>;

// Sends one request and waits for its answer. nullopt means no answer or an error reply, with the
// reason in error; on success error keeps what it held before.
std::optional<QDBusMessage> boundedCall(QDBusConnection& bus, const QDBusMessage& request, Millis timeout,
                                        QString& error)
{
    // A timeout of 30000 ms becomes 5000, and one of 0 becomes 100, so a request sent when the
    // time is used up still has a short chance of an answer.
    const Millis bound = std::clamp(timeout, Millis(100), kCallBound);
    QDBusPendingCall pending = bus.asyncCall(request, int(bound.count()));
    // The watcher's signal is what wakes the event loop when the answer is in.
    QDBusPendingCallWatcher watcher(pending);
    // The extra 100 ms let Qt's own timeout come first; it finishes the call with an error reply,
    // which is reported below like one from the service.
    appClock().waitExternalUntil([&pending] { return pending.isFinished(); }, bound + Millis(100));
    if (!pending.isFinished()) {
        error = QStringLiteral("NetworkManagerが応答しません");
        return std::nullopt;
    }
    const QDBusMessage reply = pending.reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        error = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        return std::nullopt;
    }
    return reply;
}

QStringList pathsOf(const QVariant& value)
{
    QStringList paths;
    for (const QDBusObjectPath& p : qdbus_cast<QList<QDBusObjectPath>>(value))
        paths << p.path();
    return paths;
}

QString pathOf(const QVariant& value) { return value.value<QDBusObjectPath>().path(); }

// Wakes a wait when the service signals a change.
class Wakeup : public QObject {
    Q_OBJECT
public:
    bool fired = false;
public slots:
    void fire() { fired = true; }
};

// A subscription to one signal of the service for as long as a wait lasts.
class Subscription {
public:
    // Only references to the bus and to wake are kept, so both must outlive this object: declare
    // the Wakeup first, since locals are destroyed in reverse order.
    Subscription(QDBusConnection& bus, const QString& path, const QString& interface, const QString& name,
                 Wakeup& wake)
        : bus_(bus), path_(path), interface_(interface), name_(name), wake_(wake)
    {
        bus_.connect(kService, path_, interface_, name_, &wake_, SLOT(fire()));
    }
    ~Subscription() { bus_.disconnect(kService, path_, interface_, name_, &wake_, SLOT(fire())); }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

private:
    QDBusConnection& bus_;
    QString path_, interface_, name_;
    Wakeup& wake_;
};

// What remains of a timeout counted from start: of 30000 ms with 8000 gone it is 22000, with 31000
// gone it is 0, never negative.
Millis leftOf(uint32_t start, Millis timeout)
{
    const auto waited = Millis(ticksSince(start, appClock().tickCount()));
    return waited >= timeout ? Millis(0) : timeout - waited;
}
}  // namespace

NetworkManagerJoin::NetworkManagerJoin(QDBusConnection bus, QString interfaceName)
    : bus_(std::move(bus)), interfaceName_(std::move(interfaceName))
{
    // Qt can put this nested map into a message only once its type is registered; join() sends the
    // profile as one.
    qDBusRegisterMetaType<NmSettings>();
}

NetworkManagerJoin::~NetworkManagerJoin() = default;

// A request to the service itself. The error text is masked here, so callers can put it into a
// note as it is; this relies on join() storing password_ before its first request.
std::optional<QDBusMessage> NetworkManagerJoin::call(const QString& path, const QString& interface,
                                                     const QString& method, const QVariantList& args, Millis timeout,
                                                     QString& error)
{
    QDBusMessage request = QDBusMessage::createMethodCall(kService, path, interface, method);
    request.setArguments(args);
    auto reply = boundedCall(bus_, request, timeout, error);
    error = withoutSecret(error, password_);
    return reply;
}

// Get returns the value wrapped in a D-Bus variant, which is taken off here. nullopt means the
// read failed or the answer was empty.
std::optional<QVariant> NetworkManagerJoin::property(const QString& path, const QString& interface,
                                                     const QString& name, Millis timeout, QString& error)
{
    const auto reply = call(path, kProperties, QStringLiteral("Get"), {interface, name}, timeout, error);
    if (!reply || reply->arguments().isEmpty())
        return std::nullopt;
    return qvariant_cast<QDBusVariant>(reply->arguments().constFirst()).variant();
}

// Takes the first device that is Wi-Fi, has the wanted name if one is set, and is usable. An
// unreadable property counts as 0 or empty and rules the device out.
QString NetworkManagerJoin::findWifiDevice(Millis timeout, QString& error)
{
    const auto devices = call(kManagerPath, kManager, QStringLiteral("GetDevices"), {}, timeout, error);
    if (!devices)
        return {};
    bool switchedOff = false;
    for (const QString& device : pathsOf(devices->arguments().value(0))) {
        QString ignored;
        if (property(device, kDevice, QStringLiteral("DeviceType"), timeout, ignored).value_or(0).toUInt() !=
            kDeviceTypeWifi)
            continue;
        if (!interfaceName_.isEmpty() &&
            property(device, kDevice, QStringLiteral("Interface"), timeout, ignored).value_or(QVariant()).toString() !=
                interfaceName_)
            continue;
        // Anything from disconnected upwards will do: a device busy with another connection (100)
        // passes as well as an idle one (30), and one at 20 does not.
        if (property(device, kDevice, QStringLiteral("State"), timeout, ignored).value_or(0).toUInt() >=
            kDeviceStateDisconnected)
            return device;
        switchedOff = true;
    }
    error = switchedOff ? QStringLiteral("Wi-Fiが使えない状態です（無効またはNetworkManagerの管理外）")
                        : interfaceName_.isEmpty() ? QStringLiteral("Wi-Fiデバイスがありません")
                                                   : QStringLiteral("Wi-Fiデバイス ") + interfaceName_ +
                                                         QStringLiteral(" がありません");
    return {};
}

// Reads the list again and again until an access point carries the SSID, the time is up or the run
// is stopping. The time is checked after the list, so there is at least one look.
QString NetworkManagerJoin::findAccessPoint(const QString& ssid, uint32_t start, Millis timeout, QString& error)
{
    // The board's access point has only just come up: ask for a fresh scan
    // (a refusal, when one ran a moment ago, changes nothing).
    QString ignored;
    call(device_, kWireless, QStringLiteral("RequestScan"), {QVariantMap()}, leftOf(start, timeout), ignored);
    Wakeup added;
    const Subscription subscription(bus_, device_, kWireless, QStringLiteral("AccessPointAdded"), added);
    const QByteArray wanted = ssid.toUtf8();
    for (;;) {
        const auto aps = property(device_, kWireless, QStringLiteral("AccessPoints"), leftOf(start, timeout), error);
        if (!aps)
            return {};
        for (const QString& ap : pathsOf(*aps))
            if (property(ap, kAccessPoint, QStringLiteral("Ssid"), leftOf(start, timeout), ignored)
                    .value_or(QVariant())
                    .toByteArray() == wanted)
                return ap;
        const Millis left = leftOf(start, timeout);
        if (left == Millis(0))
            break;
        // Also clears a signal noted while the list was being read. That costs at most one
        // kRecheck wait, after which the list is read anyway.
        added.fired = false;
        appClock().waitExternalUntil([&added] { return added.fired || runStopping(); }, std::min(left, kRecheck));
        if (runStopping()) {
            error = QStringLiteral("中止しました");
            return {};
        }
    }
    error = QStringLiteral("アクセスポイントが見つかりません");
    return {};
}

// Follows the activation to its end. The state is read before the remaining time is checked, so a
// connection that came up just at the limit still counts as joined.
WifiStep NetworkManagerJoin::awaitActivation(const QString& active, uint32_t start, Millis timeout)
{
    Wakeup changed;
    const Subscription stateChanged(bus_, active, kActive, QStringLiteral("StateChanged"), changed);
    const Subscription propertiesChanged(bus_, active, kProperties, QStringLiteral("PropertiesChanged"), changed);
    for (;;) {
        QString error;
        const auto state = property(active, kActive, QStringLiteral("State"), leftOf(start, timeout), error);
        // A failed activation disappears from the bus.
        if (!state)
            return {false, QStringLiteral("接続に失敗しました（") + error + QStringLiteral("）")};
        const uint32_t s = state->toUInt();
        if (s == kActivated)
            return {true, {}};
        if (s == kDeactivating || s == kDeactivated)
            return {false, QStringLiteral("接続に失敗しました（パスワードが違う、または電波が届きません）")};
        const Millis left = leftOf(start, timeout);
        if (left == Millis(0))
            return {false, QStringLiteral("接続が時間内に完了しませんでした")};
        if (runStopping())
            return {false, QStringLiteral("中止しました")};
        changed.fired = false;
        appClock().waitExternalUntil([&changed] { return changed.fired || runStopping(); }, std::min(left, kRecheck));
    }
}

WifiStep NetworkManagerJoin::join(const QString& ssid, const QString& password, Millis timeout)
{
    // Each step below gets what is left of the timeout from this one start, so a slow scan leaves
    // less for the activation.
    const uint32_t start = appClock().tickCount();
    ssid_ = ssid;
    password_ = password;
    if (!bus_.isConnected())
        return {false, QStringLiteral("D-Busのシステムバスに接続できません")};
    QString error;
    // Asked of the bus itself, hence boundedCall() and not call(), which addresses NetworkManager.
    // The bus can answer even when the service is absent.
    const QDBusMessage hasOwner =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"))
        << kService;
    const auto owned = boundedCall(bus_, hasOwner, leftOf(start, timeout), error);
    if (!owned || !owned->arguments().value(0).toBool())
        return {false, QStringLiteral("NetworkManagerがありません")};

    device_ = findWifiDevice(leftOf(start, timeout), error);
    if (device_.isEmpty())
        return {false, error};
    // Read before the activation, which replaces the device's connection. They stay in locals
    // until the profile is added, so a join that fails earlier does not change what restore() goes
    // back to.
    QString previous, previousName;
    const QString active = pathOf(property(device_, kDevice, QStringLiteral("ActiveConnection"), leftOf(start, timeout),
                                           error).value_or(QVariant()));
    if (!active.isEmpty() && active != kNoObject) {
        QString ignored;
        previous = pathOf(property(active, kActive, QStringLiteral("Connection"), leftOf(start, timeout), ignored)
                              .value_or(QVariant()));
        previousName = property(active, kActive, QStringLiteral("Id"), leftOf(start, timeout), ignored)
                           .value_or(QVariant())
                           .toString();
    }
    const QString ap = findAccessPoint(ssid, start, timeout, error);
    if (ap.isEmpty())
        return {false, error};

    // A profile of our own, never connected automatically, so the PC does
    // not wander onto a board's access point later by itself.
    NmSettings profile;
    profile[QStringLiteral("connection")] = QVariantMap{
        {QStringLiteral("id"), QStringLiteral("KestrelFlash ") + ssid},
        {QStringLiteral("type"), QStringLiteral("802-11-wireless")},
        {QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {QStringLiteral("autoconnect"), false},
    };
    profile[QStringLiteral("802-11-wireless")] = QVariantMap{
        {QStringLiteral("ssid"), ssid.toUtf8()},
        {QStringLiteral("mode"), QStringLiteral("infrastructure")},
    };
    // Without a password the block is left out entirely, which makes the profile one for an open
    // network.
    if (!password.isEmpty())
        profile[QStringLiteral("802-11-wireless-security")] = QVariantMap{
            {QStringLiteral("key-mgmt"), QStringLiteral("wpa-psk")},
            {QStringLiteral("psk"), password},
        };
    const auto added = call(kManagerPath, kManager, QStringLiteral("AddAndActivateConnection"),
                            {QVariant::fromValue(profile), QVariant::fromValue(QDBusObjectPath(device_)),
                             QVariant::fromValue(QDBusObjectPath(ap))},
                            leftOf(start, timeout), error);
    // The answer carries two paths: the stored profile, needed to delete it later, and the active
    // connection, whose state is awaited.
    if (!added || added->arguments().size() < 2)
        return {false, QStringLiteral("NetworkManagerが接続を拒否しました（") + error + QStringLiteral("）")};
    // From here on there is something to undo. These are set before the wait because a failed
    // activation calls restore().
    added_ = pathOf(added->arguments().at(0));
    previous_ = previous;
    previousName_ = previousName;
    const WifiStep activation = awaitActivation(pathOf(added->arguments().at(1)), start, timeout);
    if (activation.ok)
        return activation;
    // The reason of the failed activation comes first; what restore() reports is added only if
    // that failed too.
    const WifiStep back = restore();
    return {false, back.ok ? activation.note : activation.note + QStringLiteral("; ") + back.note};
}

// Both steps are tried even if the first fails, and their problems are joined into one note. Each
// may take the full kCallBound, since the join's own timeout may be used up when a failed join
// calls this.
WifiStep NetworkManagerJoin::restore()
{
    if (added_.isEmpty())
        return {true, {}};
    QStringList problems;
    QString error;
    // The profile first: removing it ends its connection, and the one before
    // then takes the interface back.
    if (!call(added_, kProfile, QStringLiteral("Delete"), {}, kCallBound, error))
        problems << QStringLiteral("一時的な接続設定を削除できません（") + error + QStringLiteral("）");
    // Cleared even when the deletion failed, so a second restore() does nothing.
    added_.clear();
    if (!previous_.isEmpty() &&
        !call(kManagerPath, kManager, QStringLiteral("ActivateConnection"),
              {QVariant::fromValue(QDBusObjectPath(previous_)), QVariant::fromValue(QDBusObjectPath(device_)),
               QVariant::fromValue(QDBusObjectPath(kNoObject))},
              kCallBound, error))
        problems << QStringLiteral("元の接続「") + previousName_ + QStringLiteral("」に戻せません（") + error +
                        QStringLiteral("）");
    const bool hadPrevious = !previous_.isEmpty();
    previous_.clear();
    if (!problems.isEmpty())
        return {false, problems.join(QStringLiteral("; "))};
    return {true, hadPrevious ? QStringLiteral("元の接続「") + previousName_ + QStringLiteral("」に戻しました")
                              : QStringLiteral("アクセスポイント「") + ssid_ + QStringLiteral("」から切断しました")};
}

}  // namespace kf

#include "wifijoin_nm.moc"
