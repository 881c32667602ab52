// The link over a real serial device: a pseudo-terminal pair, the link's
// serial transport on the slave, a tiny board on the master.
#include "comxdlg.h"
#include "linktestutil.h"

#include "clock.h"
#include "comtable.h"
#include "modemlines.h"
#include "prompter.h"
#include "scriptedprompter.h"
#include "serialtransport.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <stdlib.h>
#include <sys/ioctl.h>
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

// The COM table in `dir` names `device` COM7 (written afresh).
bool registerAsCom7(const QTemporaryDir& dir, const QString& device)
{
    QFile table(dir.filePath(QString::fromLatin1(kComTableFile)));
    return table.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           table.write("[Ports]\nCOM7=" + device.toLocal8Bit() + "\n") > 0;
}

// The board behind a master: collects what the program sends into `got`
// and answers the ROM version query once a whole command is in.
void answerRomVersion(QSocketNotifier& readable, int master, QByteArray& got)
{
    QObject::connect(&readable, &QSocketNotifier::activated, [master, &got] {
        char buf[256];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0)
            got.append(buf, n);
        if (got.endsWith('\x0D')) {
            const QByteArray ack = test::answer('0', "90 31 30 35");
            ASSERT_EQ(::write(master, ack.constData(), size_t(ack.size())), ack.size());
        }
    });
}

TEST(SerialOverPty, CommandAndAnswerCrossARealDevice)
{
    PtyMaster master;
    ASSERT_FALSE(master.slave().isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(registerAsCom7(dir, master.slave()));
    test::ScriptedPrompter prompter;
    PrompterOverride usePrompter(prompter);

    QByteArray got;
    QSocketNotifier readable(master.fd(), QSocketNotifier::Read);
    answerRomVersion(readable, master.fd(), got);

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

TEST(SerialOverPty, VanishedDeviceIsClosedOnceAndEveryWaitFailsAtOnce)
{
    auto master = std::make_unique<PtyMaster>();
    ASSERT_FALSE(master->slave().isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(registerAsCom7(dir, master->slave()));
    test::ScriptedPrompter prompter;
    PrompterOverride usePrompter(prompter);
    StringListLogPane log;
    TTComXDlg link(nullptr, 0, 0, 0, QString(), TTComXDlg::kTransportSerial, 7, 4, 0, &log,
                   dir.filePath(QStringLiteral("KestrelFlashV103.ini")));
    ASSERT_TRUE(link.IsLinkOpen());
    link.FLogEnabled = 1;
    auto timer = appClock().createTimer([&] { link.ProcessReceived(); });
    timer->start(Millis(50));

    // The cable is pulled while the board is asked: the far end closes.
    link.SendRomVersionQuery();
    master.reset();
    EXPECT_FALSE(link.WaitAnswer());
    EXPECT_TRUE(link.LinkLost());
    EXPECT_FALSE(link.IsLinkOpen());
    // A second wait does not run to its time-out either, and nothing more is said.
    link.SendRomVersionQuery();
    EXPECT_FALSE(link.WaitAnswerCode(2, 10000));
    appClock().pumpEvents(Millis(0));

    const QString all = log.lines.join(QLatin1Char('|'));
    EXPECT_EQ(log.lines.count(QStringLiteral("I/Fボードとの接続が切れました。(COM7)")), 1) << all.toStdString();
    EXPECT_EQ(all.count(QStringLiteral("<ComError")), 1) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("タイムオーバー"))) << all.toStdString();
    EXPECT_TRUE(prompter.messages.empty());
}

// The cable comes back after a pull: the same COM number now stands for a
// new device (another pseudo-terminal); opening the line again finds it.
TEST(SerialOverPty, LostLineOpensAgainOnTheDeviceItsNumberNowNames)
{
    QTemporaryDir dir;
    auto first = std::make_unique<PtyMaster>();
    ASSERT_TRUE(registerAsCom7(dir, first->slave()));
    test::ScriptedPrompter prompter;
    PrompterOverride usePrompter(prompter);
    StringListLogPane log;
    TTComXDlg link(nullptr, 0, 0, 0, QString(), TTComXDlg::kTransportSerial, 7, 4, 0, &log,
                   dir.filePath(QStringLiteral("KestrelFlashV103.ini")));
    ASSERT_TRUE(link.IsLinkOpen());
    auto timer = appClock().createTimer([&] { link.ProcessReceived(); });
    timer->start(Millis(50));
    link.SendRomVersionQuery();
    first.reset();
    EXPECT_FALSE(link.WaitAnswer());
    ASSERT_TRUE(link.LinkLost());

    PtyMaster second;
    ASSERT_TRUE(registerAsCom7(dir, second.slave()));
    QSocketNotifier readable(second.fd(), QSocketNotifier::Read);
    QByteArray got;
    answerRomVersion(readable, second.fd(), got);
    EXPECT_TRUE(link.ReopenLostLine()) << prompter.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(link.LinkLost());
    link.SendRomVersionQuery();
    EXPECT_TRUE(link.WaitAnswer());
    EXPECT_EQ(got, QByteArray::fromHex("02 00 45 01 90 03 DB 0D"));
}

TEST(SerialOverPty, OpeningDropsDtrAndRtsTogetherSoTheBoardIsNeverReset)
{
    // A pseudo-terminal has no modem lines to look at, so the lines are
    // followed through the request that reaches the device: opening leaves
    // both asserted, and RTS asserted without DTR resets an auto-reset board.
    struct Case {
        LineFlow flow;
        bool rtsAfter;  // hardware flow control leaves RTS to the driver
    };
    for (const Case c :
         {Case{LineFlow::None, false}, Case{LineFlow::Software, false}, Case{LineFlow::Hardware, true}}) {
        PtyMaster master;
        ASSERT_FALSE(master.slave().isEmpty());
        int lines = TIOCM_DTR | TIOCM_RTS;
        bool resetSeen = false;
        int requests = 0;
        ModemLineOverride watch([&](qintptr handle, unsigned long request, int* bits) {
            EXPECT_GE(handle, 0);
            ++requests;
            if (request == TIOCMBIC)
                lines &= ~*bits;
            else if (request == TIOCMBIS)
                lines |= *bits;
            else if (request == TIOCMSET)
                lines = *bits;
            resetSeen |= (lines & TIOCM_RTS) && !(lines & TIOCM_DTR);
            return 0;
        });
        SerialTransport port(master.slave());
        LineSettings settings;
        settings.flow = c.flow;
        port.setLineSettings(settings);
        ASSERT_TRUE(port.open());
        EXPECT_EQ(requests, 1) << int(c.flow);
        // Under hardware flow control RTS is the driver's, and a board on
        // such a line has no auto-reset wiring.
        if (!c.rtsAfter) {
            EXPECT_FALSE(resetSeen) << int(c.flow);
        }
        EXPECT_FALSE(lines & TIOCM_DTR) << int(c.flow);
        EXPECT_EQ(bool(lines & TIOCM_RTS), c.rtsAfter) << int(c.flow);
    }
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
