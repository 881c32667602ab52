/*
 * Checks how serial devices are matched to COM numbers that last from one run to the next. Most
 * tests build a temporary tree with device files, by-id links and a settings folder, hand those
 * paths to presentComPorts, and compare the ports it offers or the table file it leaves behind.
 * Table texts and expected values use a short form for the device folder, expanded on the way to
 * disk and folded back when results are compared, so the random folder name stays out of the
 * cases. The remaining tests ask the lookup functions directly and fill a ComTable until no number
 * is left.
 */
#include "comtable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "qtprint.h"

namespace kf {
namespace {

// A stand-in for /dev: device files and by-id links in a temporary folder,
// and a settings folder holding the COM table.
class FakeDev {
public:
    FakeDev()
    {
        // Opening a file or making a link does not create missing folders, so the ones the helpers
        // write into must exist first.
        QDir root(tmp.path());
        root.mkpath("dev/serial/by-id");
        root.mkpath("dev/pts");
        root.mkpath("settings");
    }
    QString path(const QString& rel) const { return QDir(tmp.path()).filePath(rel); }
    QString byId() const { return path("dev/serial/by-id"); }
    QString settings() const { return path("settings"); }
    QString table() const { return path("settings/comports.ini"); }
    // "%D" in a text stands for the fake /dev folder.
    QString expand(QString text) const { return text.replace("%D", path("dev")); }

    void addDevice(const QString& rel) const
    {
        // Opening for writing is enough to create an empty file, and the destructor closes it. A
        // failed ASSERT here leaves only this helper, not the test that called it.
        QFile f(path(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    void link(const QString& name, const QString& targetRel) const
    {
        // The link holds the absolute path of its target, so it resolves from inside the by-id
        // folder as well.
        ASSERT_TRUE(QFile::link(path(targetRel), QDir(byId()).filePath(name)));
    }
    void writeTable(const QString& text) const
    {
        QFile f(table());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(expand(text).toUtf8());
    }
    QString readTable() const
    {
        QFile f(table());
        // A table that was never written reads as a null string, which compares equal to an empty
        // one.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir tmp;
};

struct Link {
    QString name, target;
};

// One run of presentComPorts: the state before it, what the system reports, and what must come
// out. Devices and link targets are relative to the temporary folder, while the table and the
// expected lines use the %D form.
struct Case {
    const char* what;
    QString table;                 // comports.ini before the run ("" = none)
    QStringList devices;           // files under the fake /dev that exist
    std::vector<Link> links;       // by-id links
    QStringList listed;            // what the system lists, in order
    QStringList expected;          // "COM<n>=<device>" per offered port, in order
    QStringList tableLines;        // lines that must be in the table afterwards
};

QStringList offered(const std::vector<ComPortEntry>& ports, const FakeDev& dev)
{
    QStringList out;
    // The replacement works on a copy because the entries are const. Number 1 on <tmp>/dev/ttyS0
    // becomes "COM1=%D/ttyS0".
    for (const auto& p : ports)
        out << QStringLiteral("COM%1=%2").arg(p.number).arg(QString(p.devicePath).replace(dev.path("dev"), "%D"));
    return out;
}

TEST(ComTable, PresentPortsGetStableNumbers)
{
    // The rows show that a number stays taken while its device is absent: with COM1 held by
    // gone-adapter and COM3 by ttyS0, the new ttyACM0 gets 2. In the last row COM0 and COM300 both
    // name ttyS0, yet neither counts as its number, so it is given 1.
    const Case cases[] = {
        {"first run numbers devices from 1 in listed order, by-id name when there is one", "",
         {"dev/ttyS0", "dev/ttyUSB0"}, {{"usb-FTDI_A1-if00-port0", "dev/ttyUSB0"}},
         {"dev/ttyS0", "dev/ttyUSB0"}, {"COM1=%D/ttyS0", "COM2=%D/ttyUSB0"},
         {"COM1=%D/ttyS0", "COM2=usb-FTDI_A1-if00-port0"}},
        {"a re-plugged adapter keeps its number under a new device name",
         "[Ports]\nCOM3=usb-FTDI_A1-if00-port0\n", {"dev/ttyUSB1"}, {{"usb-FTDI_A1-if00-port0", "dev/ttyUSB1"}},
         {"dev/ttyUSB1"}, {"COM3=%D/ttyUSB1"}, {"COM3=usb-FTDI_A1-if00-port0"}},
        {"a new device takes the lowest free number", "[Ports]\nCOM1=gone-adapter\nCOM3=%D/ttyS0\n",
         {"dev/ttyS0", "dev/ttyACM0"}, {}, {"dev/ttyACM0", "dev/ttyS0"}, {"COM2=%D/ttyACM0", "COM3=%D/ttyS0"},
         {"COM1=gone-adapter", "COM2=%D/ttyACM0", "COM3=%D/ttyS0"}},
        {"a hand-written pseudo-terminal is offered while it exists", "[Ports]\nCOM20=%D/pts/3\nCOM21=%D/pts/9\n",
         {"dev/pts/3"}, {}, {}, {"COM20=%D/pts/3"}, {"COM20=%D/pts/3", "COM21=%D/pts/9"}},
        {"a line naming a listed device by path serves that device", "[Ports]\nCOM7=%D/ttyUSB0\n",
         {"dev/ttyUSB0"}, {{"usb-X-port0", "dev/ttyUSB0"}}, {"dev/ttyUSB0"}, {"COM7=%D/ttyUSB0"},
         {"COM7=%D/ttyUSB0"}},
        {"two lines for one device offer it once", "[Ports]\nCOM2=usb-X-port0\nCOM5=%D/ttyUSB0\n",
         {"dev/ttyUSB0"}, {{"usb-X-port0", "dev/ttyUSB0"}}, {"dev/ttyUSB0"}, {"COM2=%D/ttyUSB0"}, {}},
        {"unknown lines and bad numbers are kept and skipped",
         "; note\n[Ports]\nCOMx=junk\nCOM0=%D/ttyS0\nCOM300=%D/ttyS0\n[Other]\nA=1\n", {"dev/ttyS0"}, {},
         {"dev/ttyS0"}, {"COM1=%D/ttyS0"}, {"; note", "COMx=junk", "COM300=%D/ttyS0", "A=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDev dev;
        for (const QString& d : c.devices)
            dev.addDevice(d);
        for (const Link& l : c.links)
            dev.link(l.name, l.target);
        // Without a table text no file is written, so that row covers the run that has to create
        // the table itself.
        if (!c.table.isEmpty())
            dev.writeTable(c.table);
        std::vector<SerialDevice> listed;
        for (const QString& d : c.listed)
            listed.push_back({dev.path(d), {}});

        EXPECT_EQ(offered(presentComPorts(listed, dev.settings(), dev.byId()), dev), c.expected);
        // Kept as text, both for the line checks below and as the reference for the second run.
        // The line checks look for substrings, so they ignore the order of lines and anything else
        // in the file.
        const QString table = dev.readTable();
        for (const QString& line : c.tableLines)
            EXPECT_TRUE(table.contains(dev.expand(line))) << table.toStdString();
        // A second run changes nothing.
        EXPECT_EQ(offered(presentComPorts(listed, dev.settings(), dev.byId()), dev), c.expected);
        // Comparing the whole text also catches a run that keeps the numbers but reorders, repeats
        // or drops lines.
        EXPECT_EQ(dev.readTable(), table);
    }
}

TEST(ComTable, DescriptionComesFromTheSystemList)
{
    FakeDev dev;
    dev.addDevice("dev/ttyUSB0");
    const auto ports = presentComPorts({{dev.path("dev/ttyUSB0"), "USB Serial Port"}}, dev.settings(), dev.byId());
    // ASSERT rather than EXPECT, because indexing an empty vector below would be undefined
    // behaviour.
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].description, "USB Serial Port");
}

TEST(ComTable, SettingsFolderIsCreatedForTheTable)
{
    FakeDev dev;
    dev.addDevice("dev/ttyS0");
    // Neither level of this folder exists, as FakeDev only makes "settings", so both have to be
    // created along with the table.
    const QString folder = dev.path("new/KestrelFlash");
    presentComPorts({{dev.path("dev/ttyS0"), {}}}, folder, dev.byId());
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath("comports.ini")));
}

TEST(ComTable, NumbersHoldForTheRunWhenTheTableCannotBeWritten)
{
    FakeDev dev;
    dev.addDevice("dev/ttyUSB0");
    dev.addDevice("blocker");  // a file where the settings folder should be
    // No folder can be made below a regular file, whatever rights the user has, so this blocks the
    // write even when the tests run as root.
    const QString folder = dev.path("blocker/KestrelFlash");
    const auto ports = presentComPorts({{dev.path("dev/ttyUSB0"), {}}}, folder, dev.byId());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("comports.ini")));
    // With no file on disk, the answer can only come from what the call above remembered for this
    // folder within the process.
    EXPECT_EQ(devicePathForCom(ports[0].number, folder), dev.path("dev/ttyUSB0"));
    EXPECT_EQ(offered(presentComPorts({{dev.path("dev/ttyUSB0"), {}}}, folder, dev.byId()), dev),
              QStringList({"COM1=%D/ttyUSB0"}));
}

TEST(ComTable, DevicePathForCom)
{
    FakeDev dev;
    dev.addDevice("dev/ttyUSB0");
    dev.addDevice("dev/pts/4");
    ASSERT_TRUE(QFile::link(dev.path("dev/ttyUSB0"), dev.path("dev/serial-link")));
    // COM3 goes through a link and must come back as the device behind it, while COM4 names
    // nothing that exists and comes back as written. Numbers without a line, and 0 or negative
    // ones, give an empty path.
    dev.writeTable("[Ports]\nCOM2=%D/pts/4\nCOM3=%D/serial-link\nCOM4=%D/gone\n");
    const struct {
        int number;
        QString path;
    } cases[] = {{2, "%D/pts/4"}, {3, "%D/ttyUSB0"}, {4, "%D/gone"}, {1, ""}, {0, ""}, {-3, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(devicePathForCom(c.number, dev.settings()), dev.expand(c.path));
    }
}

TEST(ComTable, IdentityPrefersTheByIdName)
{
    FakeDev dev;
    dev.addDevice("dev/ttyUSB0");
    dev.addDevice("dev/ttyS0");
    dev.link("usb-B-port0", "dev/ttyUSB0");
    EXPECT_EQ(serialIdentity(dev.path("dev/ttyUSB0"), dev.byId()), "usb-B-port0");
    // A device without a by-id link is identified by its own path.
    EXPECT_EQ(serialIdentity(dev.path("dev/ttyS0"), dev.byId()), dev.path("dev/ttyS0"));
    // The way back: a by-id name leads to the device path its link points at.
    EXPECT_EQ(devicePathOfIdentity("usb-B-port0", dev.byId()), dev.path("dev/ttyUSB0"));
}

TEST(ComTable, NumbersRunOutAtTheLimit)
{
    ComTable table = ComTable::load(QString());
    // Each name is new to the table, so each call has to take the next free number: dev1 gets 1,
    // dev2 gets 2, and so on up to the limit.
    for (int n = 1; n <= kMaxComNumber; ++n)
        ASSERT_EQ(table.assign(QStringLiteral("dev%1").arg(n)), n);
    EXPECT_EQ(table.assign("one-more"), std::nullopt);
}

}  // namespace
}  // namespace kf
