// What only Windows (or Wine) can answer: the system calls behind platform/.
#include "comtable.h"
#include "hostsystem.h"
#include "netadapters.h"
#include "processtree.h"
#include "secretstore.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <qt_windows.h>

using namespace kf;

namespace {
// A key of its own per run: a real PC's stored passwords are never touched.
QString testKey()
{
    return QStringLiteral("RoundTripTest-%1").arg(QCoreApplication::applicationPid());
}
}  // namespace

TEST(SystemSecretStore, WriteReadOverwriteAndRemove)
{
    SystemSecretStore store;
    const QString key = testKey();
    ASSERT_TRUE(store.remove(key));  // nothing stored is as good as removed
    EXPECT_EQ(store.read(key), std::nullopt);

    ASSERT_TRUE(store.write(key, QStringLiteral("first value")));
    EXPECT_EQ(store.read(key), QStringLiteral("first value"));
    const QString japanese = QStringLiteral("パスワード\"; %PATH% ü");
    ASSERT_TRUE(store.write(key, japanese));
    EXPECT_EQ(store.read(key), japanese);

    EXPECT_TRUE(store.remove(key));
    EXPECT_EQ(store.read(key), std::nullopt);
    EXPECT_TRUE(store.remove(key));
}

TEST(SystemSecretStore, ValueTooLargeForTheStoreIsRefusedAndLeavesTheOldOne)
{
    SystemSecretStore store;
    const QString key = testKey() + QStringLiteral("-large");
    ASSERT_TRUE(store.write(key, QStringLiteral("kept")));
    EXPECT_FALSE(store.write(key, QString(4096, QLatin1Char('x'))));
    EXPECT_EQ(store.read(key), QStringLiteral("kept"));
    EXPECT_TRUE(store.remove(key));
}

// Wine shows no COM port through the device-setup interface (a linked
// device is not a device there); the reading of the answers is tested with
// recorded ones. This checks that the calls run and give only COM ports.
TEST(SystemSerialDevices, CallsRunAndGiveOnlyComPorts)
{
    const QRegularExpression comName(QStringLiteral("^COM[0-9]+$"), QRegularExpression::CaseInsensitiveOption);
    for (const SerialDevice& d : systemSerialDevices())
        EXPECT_TRUE(comName.match(d.path).hasMatch()) << d.path.toStdString();
}

TEST(WindowsPorts, NamedByTheSystem)
{
    EXPECT_EQ(devicePathForCom(5, QString()), QStringLiteral("COM5"));
    const auto named = offeredComPorts({{"COM12", "USB Serial Port"}, {"COM3", "Communications Port"}}, QString());
    EXPECT_EQ(named, (std::vector<NamedPort>{{"COM12", "USB Serial Port"}, {"COM3", "Communications Port"}}));
    EXPECT_TRUE(hasDeviceOverview());
}

TEST(ListNetAdapters, TheAdapterTableHoldsTheLoopbackAddress)
{
    bool loopback = false;
    for (const NetAdapter& a : listNetAdapters())
        for (const QHostAddress& address : a.addresses)
            loopback = loopback || address == QHostAddress(QHostAddress::LocalHost);
    EXPECT_TRUE(loopback);
}

TEST(HostSystem, OnlyTheExecutableIsAnUploader)
{
    EXPECT_EQ(uploaderFileExtensions(), QStringList{"exe"});
    EXPECT_FALSE(uploaderFileNames().contains(QStringLiteral("espota.py")));
    EXPECT_TRUE(hasDisplay());
}

// The job object ends what the tool left running, not only the tool.
TEST(ProcessTree, KillEndsAProgramTheToolStarted)
{
    QProcess tool;
    ProcessTree tree(tool);
    tool.start(QStringLiteral(KF_TREECHILD_PATH), {});
    ASSERT_TRUE(tool.waitForStarted(10000));
    ASSERT_TRUE(tree.adopt());
    while (!tool.canReadLine() && tool.waitForReadyRead(10000)) {
    }
    ASSERT_TRUE(tool.canReadLine());
    const DWORD pid = DWORD(tool.readLine().trimmed().toULong());
    ASSERT_NE(pid, 0u);
    const HANDLE left = OpenProcess(SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(left, nullptr);
    tree.kill();
    EXPECT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(WaitForSingleObject(left, 10000), WAIT_OBJECT_0);
    CloseHandle(left);
}
