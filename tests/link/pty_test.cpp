// The link over a real serial device: a pseudo-terminal pair, the link's
// serial transport on the slave, a tiny board on the master.
#include "comxdlg.h"
#include "linktestutil.h"

#include "clock.h"
#include "comports.h"
#include "prompter.h"
#include "scriptedprompter.h"
#include "serialtransport.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace kf {
namespace {

class PtyMaster {
public:
    PtyMaster()
    {
        fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0)
            return;
        slave_ = QString::fromLocal8Bit(ptsname(fd_));
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        tcsetattr(fd_, TCSANOW, &t);
    }
    ~PtyMaster()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int fd() const { return fd_; }
    const QString& slave() const { return slave_; }

private:
    int fd_ = -1;
    QString slave_;
};

TEST(SerialOverPty, CommandAndAnswerCrossARealDevice)
{
    PtyMaster master;
    ASSERT_FALSE(master.slave().isEmpty());
    QTemporaryDir dir;
    {
        QFile table(dir.filePath(QString::fromLatin1(kComTableFile)));
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        table.write("[Ports]\nCOM7=" + master.slave().toLocal8Bit() + "\n");
    }
    test::ScriptedPrompter prompter;
    PrompterOverride usePrompter(prompter);

    // The board: answers the ROM version query once a whole command is in.
    QByteArray got;
    QSocketNotifier readable(master.fd(), QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(master.fd(), buf, sizeof buf);
        if (n > 0)
            got.append(buf, n);
        if (got.endsWith('\x0D')) {
            const QByteArray ack = test::answer('0', "90 31 30 35");
            ASSERT_EQ(::write(master.fd(), ack.constData(), size_t(ack.size())), ack.size());
        }
    });

    StringListLogPane log;
    TTComXDlg link(nullptr, 0, 0, 0, QString(), TTComXDlg::kTransportSerial, 7, 4, 2, &log,
                   dir.filePath(QStringLiteral("KestrelFlashV103.ini")));
    // Even parity cannot be set on a pseudo-terminal; the port opens all the same.
    ASSERT_TRUE(link.IsLinkOpen()) << prompter.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(prompter.messages.empty());

    auto timer = appClock().createTimer([&] { link.ProcessReceived(); });
    timer->start(Millis(50));
    link.SendRomVersionQuery();
    ASSERT_TRUE(link.WaitAnswer());
    EXPECT_EQ(got, QByteArray::fromHex("02 00 45 01 90 03 DB 0D"));
    EXPECT_EQ(link.FAnswer[4], 0x90);

    // Reopening logs no line error for the parity the device lacks.
    link.FLogEnabled = 1;
    link.OpenLink();
    EXPECT_TRUE(link.IsLinkOpen());
    EXPECT_FALSE(log.lines.join(QLatin1Char('|')).contains(QStringLiteral("ComError")))
        << log.lines.join(QLatin1Char('|')).toStdString();
}

TEST(SerialOverPty, MissingDeviceShowsTheOpenFailure)
{
    QTemporaryDir dir;
    test::ScriptedPrompter prompter;
    PrompterOverride usePrompter(prompter);
    StringListLogPane log;
    TTComXDlg link(nullptr, 0, 0, 0, QString(), TTComXDlg::kTransportSerial, 42, 4, 0, &log,
                   dir.filePath(QStringLiteral("KestrelFlashV103.ini")));
    EXPECT_FALSE(link.IsLinkOpen());
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_TRUE(prompter.messages[0].text.startsWith(QStringLiteral("COM42がオープン出来ません!!")));
}

TEST(ComErrorText, NamesInTheirOrder)
{
    EXPECT_EQ(comErrorText(0), QStringLiteral("<Ok>"));
    EXPECT_EQ(comErrorText(ComTxFull | ComFrame | ComIO), QStringLiteral("<ComError:Frame,IO,TxFull>"));
    EXPECT_EQ(comErrorText(comErrorsOf(QSerialPort::ResourceError)), QStringLiteral("<ComError:IO>"));
    EXPECT_EQ(comErrorsOf(QSerialPort::NoError), 0u);
    EXPECT_EQ(comErrorsOf(QSerialPort::DeviceNotFoundError), 0u);
}

}  // namespace
}  // namespace kf
