/*
 * Runs NetworkManagerJoin against python-dbusmock's NetworkManager template on a private D-Bus
 * daemon. A test starts the bus, sets up the device, access points and earlier connection through
 * mock calls, then joins and restores. The outcome is judged from the service's own properties and
 * its log of method calls, not just from what join and restore report. start() has to succeed
 * before bus() or a call is used, because it creates the connection.
 */
#include "wifijoin_nm.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QProcess>
#include <gtest/gtest.h>

using namespace kf;

namespace {
const QString kService = "org.freedesktop.NetworkManager";
const QString kMock = "org.freedesktop.DBus.Mock";
const QString kManagerPath = "/org/freedesktop/NetworkManager";
const QString kDevicePath = "/org/freedesktop/NetworkManager/Devices/mock_wlan0";
const QString kHomeProfile = "/org/freedesktop/NetworkManager/Settings/home";

// A bus of the test's own with a stand-in NetworkManager on it: the PC's
// real network configuration is never asked or touched.
class MockNetworkManager {
public:
    ~MockNetworkManager()
    {
        // Takes the name out of Qt's table of connections. bus_ still holds a reference, so the
        // connection itself lasts until the members are destroyed.
        QDBusConnection::disconnectFromBus(name_);
        // The mock is ended before the daemon it is connected to, with up to 5 s allowed for each.
        for (QProcess* p : {&mock_, &daemon_}) {
            p->terminate();
            p->waitForFinished(5000);
        }
    }

    // The bus, and with `withService` the stand-in service on it.
    ::testing::AssertionResult start(bool withService)
    {
        // With --nofork the daemon stays our child process, so terminate() reaches it.
        // --print-address=1 writes the bus address to standard output, where readLine() picks it
        // up.
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000))
            return ::testing::AssertionFailure() << "dbus-daemon did not start";
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        // Qt keeps connections by name for the whole process, and connectToBus with a known name
        // hands back the old connection. Counting up (wifijoin-test-1, wifijoin-test-2) gives each
        // bus its own.
        static int count = 0;
        name_ = QString("wifijoin-test-%1").arg(++count);
        bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, name_));
        if (!bus_->isConnected())
            return ::testing::AssertionFailure() << "no connection to " << address_.toStdString();
        if (!withService)
            return ::testing::AssertionSuccess();
        // Watches before the mock is started, so its registration cannot be missed.
        QDBusServiceWatcher watcher(kService, *bus_, QDBusServiceWatcher::WatchForRegistration);
        bool registered = false;
        QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, [&registered] { registered = true; });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // D-Bus libraries take this variable as the address of the system bus, so a mock that asks
        // for the system bus lands on the private one.
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
        mock_.setProcessEnvironment(env);
        // Lets the mock's error output through to the test's own, where a missing Python module
        // would show.
        mock_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mock_.start(KF_SYSTEM_PYTHON, {"-m", "dbusmock", "--template", "networkmanager"});
        if (!appClock().waitExternalUntil([&registered] { return registered; }, Millis(10000)))
            return ::testing::AssertionFailure() << "the stand-in NetworkManager did not come up (python3-dbusmock)";
        return ::testing::AssertionSuccess();
    }

    QDBusConnection& bus() { return *bus_; }

    // Blocks for up to 5 s. A refusal or a timeout comes back as a reply of type ErrorMessage, so
    // callers look at the type or the arguments.
    QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& args)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, path, interface, method);
        m.setArguments(args);
        return bus_->call(m, QDBus::Block, 5000);
    }
    void mockCall(const QString& method, const QVariantList& args)
    {
        const QDBusMessage r = call("/org/freedesktop", kMock, method, args);
        // A fatal assertion leaves only this function. The calling test records the failure and
        // runs on.
        ASSERT_NE(r.type(), QDBusMessage::ErrorMessage) << r.errorMessage().toStdString();
    }
    QVariant property(const QString& path, const QString& interface, const QString& name)
    {
        const QDBusMessage r = call(path, "org.freedesktop.DBus.Properties", "Get", {interface, name});
        // The Get method wraps its value in a D-Bus variant, which is taken off here. A failed
        // call ends as an invalid QVariant, which the callers' casts turn into an empty path or
        // list.
        return r.arguments().isEmpty() ? QVariant() : qvariant_cast<QDBusVariant>(r.arguments().first()).variant();
    }

    // The default suits the tests with a usable device; 30 is passed where there is no earlier
    // connection and 20 for Wi-Fi switched off.
    void addWifiDevice(int state = 100)
    {
        mockCall("AddWiFiDevice", {"mock_wlan0", "wlan0", state});
    }
    void addAccessPoint(const QString& name, const QString& ssid)
    {
        // D-Bus arguments are typed by their C++ type: 2u goes out as a 32-bit unsigned integer
        // and uchar(80) as a byte, while a plain 80 would be sent as a signed integer.
        mockCall("AddAccessPoint", {kDevicePath, name, ssid, "00:11:22:33:44:55", 2u, 2412u, 54000u,
                                    QVariant::fromValue(uchar(80)), 0x100u});
    }
    // The PC on its own network, as before a run.
    void connectHome()
    {
        // The access point and the profile have to exist before ActivateConnection refers to them
        // by path. This call is itself logged by the mock, so it counts in
        // callsOf("ActivateConnection").
        addAccessPoint("home_ap", "HomeNet");
        mockCall("AddWiFiConnection", {kDevicePath, "home", "HomeNet", "wpa-psk"});
        const QDBusMessage r =
            call(kManagerPath, kService, "ActivateConnection",
                 {QVariant::fromValue(QDBusObjectPath(kHomeProfile)), QVariant::fromValue(QDBusObjectPath(kDevicePath)),
                  QVariant::fromValue(QDBusObjectPath("/org/freedesktop/NetworkManager/AccessPoint/home_ap"))});
        ASSERT_NE(r.type(), QDBusMessage::ErrorMessage) << r.errorMessage().toStdString();
    }

    // The profile behind the device's active connection; empty when none.
    QString activeProfile()
    {
        const QString active =
            property(kDevicePath, kService + ".Device", "ActiveConnection").value<QDBusObjectPath>().path();
        // NetworkManager gives the path "/" where there is no object, so it is treated like an
        // empty one.
        if (active.isEmpty() || active == "/")
            return {};
        return property(active, kService + ".Connection.Active", "Connection").value<QDBusObjectPath>().path();
    }
    QStringList profiles()
    {
        QStringList out;
        const QVariant v = property(kManagerPath + "/Settings", kService + ".Settings", "Connections");
        // An array of object paths arrives still packed as a QDBusArgument, so it needs qdbus_cast
        // and not a plain value().
        for (const QDBusObjectPath& p : qdbus_cast<QList<QDBusObjectPath>>(v))
            out << p.path();
        return out;
    }

    // The first argument of every call of a manager method, in order.
    QList<QVariant> callsOf(const QString& method)
    {
        QList<QVariant> out;
        const QDBusMessage r = call(kManagerPath, kMock, "GetMethodCalls", {method});
        if (r.arguments().isEmpty())
            return out;
        // The reply is an array of structures, each a timestamp followed by an argument list. The
        // begin and end calls must mirror that nesting or the reading position goes wrong.
        const QDBusArgument calls = r.arguments().first().value<QDBusArgument>();
        calls.beginArray();
        while (!calls.atEnd()) {
            qulonglong stamp = 0;
            QVariantList args;
            calls.beginStructure();
            calls >> stamp >> args;
            calls.endStructure();
            QVariant first = args.value(0);
            // An argument may arrive wrapped in a variant of its own; unwrapping it lets the tests
            // cast the value directly.
            if (first.canConvert<QDBusVariant>())
                first = qvariant_cast<QDBusVariant>(first).variant();
            // A call without arguments still adds an entry, an invalid QVariant, so the list's
            // size is the number of calls.
            out << first;
        }
        calls.endArray();
        return out;
    }

private:
    QProcess daemon_;
    QProcess mock_;
    QString address_;
    QString name_;
    std::unique_ptr<QDBusConnection> bus_;
};

using Settings = QMap<QString, QVariantMap>;
}  // namespace

TEST(WifiJoin, JoinsTheBoardsAccessPointAndGivesTheEarlierConnectionBack)
{
    MockNetworkManager nm;
    ASSERT_TRUE(nm.start(true));
    nm.addWifiDevice();
    nm.connectHome();
    nm.addAccessPoint("board_ap", "XB-RM31-OTA");
    // Makes sure there is an earlier connection to give back; without it the checks after
    // restore() would prove nothing.
    ASSERT_EQ(nm.activeProfile(), kHomeProfile);

    NetworkManagerJoin wifi(nm.bus());
    const WifiStep joined = wifi.join("XB-RM31-OTA", "PelicanBox", Millis(5000));
    ASSERT_TRUE(joined.ok) << joined.note.toStdString();

    // The connect call carries the board's SSID and its password (to the service only).
    const QList<QVariant> adds = nm.callsOf("AddAndActivateConnection");
    // Fatal, because adds[0] is read next.
    ASSERT_EQ(adds.size(), 1);
    const Settings profile = qdbus_cast<Settings>(adds[0]);
    EXPECT_EQ(profile["802-11-wireless"]["ssid"].toByteArray(), "XB-RM31-OTA");
    EXPECT_EQ(profile["802-11-wireless-security"]["key-mgmt"].toString(), "wpa-psk");
    EXPECT_EQ(profile["802-11-wireless-security"]["psk"].toString(), "PelicanBox");
    // With autoconnect off, NetworkManager does not rejoin the board's network by itself later on.
    EXPECT_FALSE(profile["connection"]["autoconnect"].toBool());
    // Read while joined, because restore() is expected to delete this profile and the path is
    // needed to check that.
    const QString boardProfile = nm.activeProfile();
    EXPECT_NE(boardProfile, kHomeProfile);
    EXPECT_TRUE(nm.profiles().contains(boardProfile));

    const WifiStep back = wifi.restore();
    EXPECT_TRUE(back.ok) << back.note.toStdString();
    EXPECT_EQ(back.note, "元の接続「HomeNet」に戻しました");
    EXPECT_EQ(nm.activeProfile(), kHomeProfile);
    // Both sides are checked: the profile that join added is gone, and the one that was there
    // before is kept.
    EXPECT_FALSE(nm.profiles().contains(boardProfile));
    EXPECT_TRUE(nm.profiles().contains(kHomeProfile));
    // A second restore has nothing left to do.
    EXPECT_TRUE(wifi.restore().ok);
    EXPECT_EQ(nm.callsOf("ActivateConnection").size(), 2);  // the test's own, and the one back
}

TEST(WifiJoin, WithoutAnEarlierConnectionTheBoardsIsEndedAndNothingElseActivated)
{
    MockNetworkManager nm;
    ASSERT_TRUE(nm.start(true));
    // No connectHome() here, so restore() has nothing to go back to and its note names the board's
    // access point instead.
    nm.addWifiDevice(30);
    nm.addAccessPoint("board_ap", "XB-RM31-OTA");

    NetworkManagerJoin wifi(nm.bus());
    ASSERT_TRUE(wifi.join("XB-RM31-OTA", "", Millis(5000)).ok);
    const Settings profile = qdbus_cast<Settings>(nm.callsOf("AddAndActivateConnection").value(0));
    EXPECT_FALSE(profile.contains("802-11-wireless-security"));  // an open access point
    const QString boardProfile = nm.activeProfile();
    ASSERT_FALSE(boardProfile.isEmpty());

    const WifiStep back = wifi.restore();
    EXPECT_TRUE(back.ok) << back.note.toStdString();
    EXPECT_EQ(back.note, "アクセスポイント「XB-RM31-OTA」から切断しました");
    EXPECT_FALSE(nm.profiles().contains(boardProfile));
    EXPECT_TRUE(nm.callsOf("ActivateConnection").isEmpty());
}

// Each way the join cannot be done ends with its reason, before anything on
// the PC was changed, so the technician can join by hand as before.
TEST(WifiJoin, JoinThatCannotBeDoneSaysWhyAndChangesNothing)
{
    // A null setup leaves the service as started. The reason is compared as a prefix, so a note
    // may carry further detail after it.
    struct Case {
        const char* name;
        bool service;
        std::function<void(MockNetworkManager&)> setup;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"no NetworkManager on the bus", false, nullptr, "NetworkManagerがありません"},
        {"no Wi-Fi device", true, nullptr, "Wi-Fiデバイスがありません"},
        {"Wi-Fi switched off", true, [](MockNetworkManager& nm) { nm.addWifiDevice(20); },
         "Wi-Fiが使えない状態です"},
        {"board's access point not in range", true,
         [](MockNetworkManager& nm) {
             nm.addWifiDevice();
             nm.connectHome();
         },
         "アクセスポイントが見つかりません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MockNetworkManager nm;
        ASSERT_TRUE(nm.start(c.service));
        if (c.setup)
            c.setup(nm);
        // Without the service nobody could answer, so the profile is neither read here nor
        // compared below.
        const QString before = c.service ? nm.activeProfile() : QString();
        NetworkManagerJoin wifi(nm.bus());
        const WifiStep step = wifi.join("XB-RM31-OTA", "PelicanBox", Millis(600));
        EXPECT_FALSE(step.ok);
        EXPECT_TRUE(step.note.startsWith(QString::fromUtf8(c.reason))) << step.note.toStdString();
        EXPECT_FALSE(step.note.contains("PelicanBox"));
        // restore() after a failed join has nothing to undo and must still report success.
        EXPECT_TRUE(wifi.restore().ok);
        if (c.service) {
            EXPECT_TRUE(nm.callsOf("AddAndActivateConnection").isEmpty());
            EXPECT_EQ(nm.activeProfile(), before);
        }
    }
}

TEST(WifiJoin, NoSystemBusIsAReasonNotAHang)
{
    // Nothing listens at this path, so the connection object exists but is not connected. join has
    // to notice that before it makes a call.
    QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/kf-no-bus", "wifijoin-no-bus");
    NetworkManagerJoin wifi(none);
    const WifiStep step = wifi.join("XB-RM31-OTA", "PelicanBox", Millis(600));
    EXPECT_FALSE(step.ok);
    EXPECT_EQ(step.note, "D-Busのシステムバスに接続できません");
    QDBusConnection::disconnectFromBus("wifijoin-no-bus");
}

TEST(WifiJoin, SecretIsMaskedInTextsFromOutside)
{
    // Both occurrences have to be masked, not just the first.
    EXPECT_EQ(withoutSecret("psk PelicanBox refused (PelicanBox)", "PelicanBox"), "psk *** refused (***)");
    EXPECT_EQ(withoutSecret("no secret here", ""), "no secret here");
}
