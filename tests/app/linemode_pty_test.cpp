// The line mode on the serial devices only Linux has: pseudo-terminals for
// --port and for the terminal a person answers at, and the by-id links that
// name an adapter (Windows names its ports itself, so it has no such link).
#include "linemode.h"

#include "comtable.h"
#include "msgdlg1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

using namespace kf;

namespace {
// The far end of a pseudo-terminal: a serial device for --port.
class Pty {
public:
    Pty() : master_(::posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            path_ = QString::fromLocal8Bit(::ptsname(master_));
    }
    ~Pty()
    {
        if (master_ >= 0)
            ::close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    const QString& path() const { return path_; }
    // What was written to the far end so far.
    QByteArray drain()
    {
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        QByteArray out;
        char buffer[4096];
        for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;)
            out.append(buffer, n);
        return out;
    }

private:
    int master_;
    QString path_;
};
}  // namespace

// --port /dev/serial/by-id/...: the link names the adapter, whichever tty it
// got this time; the link and its device are one COM number.
TEST(LineMode, ByIdLinkOnTheCommandLineIsTheAdaptersPort)
{
    QTemporaryDir dir;
    const QString byId = dir.filePath(QStringLiteral("by-id"));
    ASSERT_TRUE(QDir().mkpath(byId));
    Pty first;
    ASSERT_FALSE(first.path().isEmpty());
    const QString linkName = QStringLiteral("usb-Adapter_A1B2-if00-port0");
    const QString link = QDir(byId).filePath(linkName);
    ASSERT_TRUE(QFile::link(first.path(), link));
    const QString settings = dir.filePath(QStringLiteral("KestrelFlash"));
    ASSERT_TRUE(QDir().mkpath(settings));

    const auto viaLink = comNumberForPort(link, settings, byId);
    ASSERT_TRUE(viaLink);
    EXPECT_EQ(ComTable::load(settings).identityOf(*viaLink), linkName);
    EXPECT_EQ(comNumberForPort(first.path(), settings, byId), viaLink);
    // The adapter comes back as another tty: the link still gives its number.
    Pty second;
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(second.path(), link));
    EXPECT_EQ(comNumberForPort(link, settings, byId), viaLink);
    EXPECT_FALSE(comNumberForPort(dir.filePath(QStringLiteral("by-id/usb-Missing-if00")), settings, byId));
}

// --port takes a COM name or a serial device; anything else is no port and
// never enters the COM table, and a device enters it under its real path.
TEST(LineMode, PortOptionTakesOnlyAComNameOrASerialDevice)
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("KestrelFlash"));
    ASSERT_TRUE(QDir().mkpath(settings));
    const QString file = dir.filePath(QStringLiteral("passwd"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    Pty pty;
    ASSERT_FALSE(pty.path().isEmpty());
    const QString roundabout = QStringLiteral("/dev/../dev/pts/./") + QFileInfo(pty.path()).fileName();

    struct Case {
        QString port;
        std::optional<int> number;
    };
    for (const Case& c : {Case{"COM5", 5}, Case{"com12", 12}, Case{"7", 7}, Case{"COM255", 255},
                          Case{"COM0", {}}, Case{"COM256", {}}, Case{"COM 5", {}}, Case{"COMx", {}}, Case{"0", {}},
                          Case{"/etc/passwd", {}}, Case{file, {}}, Case{dir.path(), {}}, Case{"/dev/null", {}},
                          Case{"passwd", {}}, Case{"/no/such/device", {}}}) {
        EXPECT_EQ(comNumberForPort(c.port, settings), c.number) << c.port.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(QDir(settings).filePath(QStringLiteral("comports.ini"))));

    const auto n = comNumberForPort(roundabout, settings);
    ASSERT_TRUE(n);
    EXPECT_EQ(ComTable::load(settings).identityOf(*n), QFileInfo(pty.path()).canonicalFilePath());
    EXPECT_EQ(comNumberForPort(pty.path(), settings), n);
}

// The access point's password is printed only for a person answering at a
// terminal; with --yes, or into a file or a pipe, it is masked.
TEST(LineMode, AccessPointPasswordOnlyForAPersonAtATerminal)
{
    Pty terminal;
    ASSERT_FALSE(terminal.path().isEmpty());
    struct Case {
        bool yes;
        bool toTerminal;
        bool shown;
    };
    for (const Case& c : {Case{true, false, false}, Case{false, false, false}, Case{true, true, false},
                          Case{false, true, true}}) {
        TMsg1Dlg dlg(nullptr);
        dlg.lMessage1->setText(QStringLiteral("join"));
        dlg.lMessage2->setText(QStringLiteral("then OK"));
        dlg.Memo1->appendPlainText(QStringLiteral("SSID      : XB-RM31-OTA"));
        dlg.appendSecretLine(QStringLiteral("Password  : "), QStringLiteral("PelicanBox"));
        QTemporaryDir dir;
        const QString outPath = c.toTerminal ? terminal.path() : dir.filePath(QStringLiteral("out.log"));
        FILE* out = std::fopen(outPath.toLocal8Bit().constData(), "w");
        ASSERT_NE(out, nullptr);
        FILE* in = std::tmpfile();
        ASSERT_NE(in, nullptr);
        std::fputs("y\n", in);
        std::rewind(in);
        LinePrompter answers(c.yes, out, in);
        EXPECT_EQ(answers.exec(dlg), QDialog::Accepted) << c.yes << c.toTerminal;
        std::fclose(out);
        std::fclose(in);
        QByteArray text = terminal.drain();
        if (!c.toTerminal) {
            QFile printed(outPath);
            ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
            text = printed.readAll();
        }
        EXPECT_EQ(text.contains("Password  : PelicanBox"), c.shown) << text.toStdString();
        EXPECT_EQ(text.contains("Password  : ********"), !c.shown) << text.toStdString();
        EXPECT_TRUE(text.contains("SSID      : XB-RM31-OTA")) << text.toStdString();
        EXPECT_EQ(dlg.memoWithoutSecrets(), QStringLiteral("SSID      : XB-RM31-OTA\nPassword  : ********"));
        EXPECT_EQ(dlg.Memo1->toPlainText(), QStringLiteral("SSID      : XB-RM31-OTA\nPassword  : PelicanBox"));
    }
}
