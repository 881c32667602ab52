// The Wi-Fi turn several port processes take on one adapter: a holder that
// keeps it past the bound, or a lock file no process of the tool wrote, ends
// the wait with a cause that names the holder or the file.
#include "wifiturn.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kf;

namespace {
constexpr Millis kBound{60000};
}

TEST(WifiTurn, AFreeTurnIsTakenAtOnceAndGivenBackWithItsOwner)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("wifi.lock"));
    VirtualClock clock;
    ClockOverride useClock(clock);
    {
        const WifiTurn::Wait first = WifiTurn::take(file, kBound);
        ASSERT_TRUE(first.turn);
        EXPECT_TRUE(first.causeLine.isEmpty());
        EXPECT_EQ(clock.elapsed(), 0u);
    }
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(WifiTurn::take(file, kBound).turn);
}

TEST(WifiTurn, AHolderPastTheBoundIsNamedAndTheWaitEnds)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("wifi.lock"));
    QLockFile holder(file);  // alive the whole time: never stale
    ASSERT_TRUE(holder.tryLock(0));
    VirtualClock clock;
    ClockOverride useClock(clock);
    const WifiTurn::Wait wait = WifiTurn::take(file, kBound);
    EXPECT_FALSE(wait.turn);
    EXPECT_GE(clock.elapsed(), uint64_t(kBound.count()));
    EXPECT_LT(clock.elapsed(), uint64_t(kBound.count()) + 1000);
    const QString pid = QStringLiteral("PID %1（").arg(QCoreApplication::applicationPid());
    EXPECT_TRUE(wait.causeLine.startsWith(QStringLiteral("原因: Wi-Fiの順番を ") + pid)) << wait.causeLine.toStdString();
    EXPECT_TRUE(wait.causeLine.contains(QStringLiteral("60 秒を超えて"))) << wait.causeLine.toStdString();
    EXPECT_TRUE(wait.causeLine.contains(QDir::toNativeSeparators(file))) << wait.causeLine.toStdString();
}

TEST(WifiTurn, ALockFileNotOfTheToolIsNotWaitedFor)
{
    for (const QByteArray& content : {QByteArray("garbage\n"), QByteArray()}) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("wifi.lock"));
        QFile foreign(file);
        ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
        foreign.write(content);
        foreign.close();
        VirtualClock clock;
        ClockOverride useClock(clock);
        const WifiTurn::Wait wait = WifiTurn::take(file, kBound);
        EXPECT_FALSE(wait.turn);
        EXPECT_LT(clock.elapsed(), 2000u) << content.toStdString();
        EXPECT_EQ(wait.causeLine, QStringLiteral("原因: Wi-Fiの順番のロックファイルが本ツールのものとして読めません: ") +
                                      QDir::toNativeSeparators(file) + QStringLiteral("（持ち主が分からないので待ちません）"));
        // Left as it is: it is not the tool's to remove.
        EXPECT_TRUE(QFile::exists(file));
    }
}
