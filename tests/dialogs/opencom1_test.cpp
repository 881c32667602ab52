#include "clock.h"
#include "enumcom.h"
#include "opencom1.h"
#include "radiogroup.h"
#include "systemport.h"

#include <QCheckBox>
#include <QLabel>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "qtprint.h"

namespace kf {
namespace {

QStringList lines(const QListWidget& list)
{
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.item(i)->text();
    return out;
}

QStringList items(const RadioGroup& g)
{
    QStringList out;
    for (int i = 0; i < g.count(); ++i)
        out << g.itemText(i);
    return out;
}

using test::systemPort;

// The list line of a port that the system did not describe (Linux: its
// device path), and of one described with maker and serial number (Windows
// shows its own description only).
#ifdef Q_OS_WIN
QString undescribed(const char* com, const char*) { return QString::fromLatin1(com) + "()"; }
const QString kDescribedFully = "COM7(FT232R USB UART)";
#else
QString undescribed(const char* com, const char* device) { return QString::fromLatin1(com) + "(" + device + ")"; }
const QString kDescribedFully = "COM7(FT232R USB UART, FTDI, S/N A10K)";
#endif

class OpenCom1Test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(settings.isValid()); }
    // The recorded device list; the window polls it (no notice of changes).
    ComEnumerator fake()
    {
        return {settings.path(), [this] { return devices; }, [] { return std::unique_ptr<DeviceWatch>(); }};
    }
    // The same with a notice of devices coming and going that the test gives.
    ComEnumerator watched()
    {
        return {settings.path(), [this] { return devices; },
                [this] {
                    auto w = std::make_unique<DeviceWatch>();
                    watch = w.get();
                    return w;
                }};
    }
    // Fixes the COM numbers of the recorded devices.
    void numberPorts(const QByteArray& table)
    {
        QFile f(settings.filePath("comports.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Ports]\n" + table);
    }


    QTemporaryDir settings;
    std::vector<SerialDevice> devices{systemPort("/nonexistent/ttyUSB0", "COM1", "USB Serial Port"),
                                      systemPort("/nonexistent/ttyS0", "COM2")};
    DeviceWatch* watch = nullptr;
    VirtualClock clock;
    ClockOverride useClock{clock};
};

TEST_F(OpenCom1Test, ShowsItsControlsAndCaptions)
{
    TOpenCom1Dlg dlg(nullptr, portWindowLines(fake()));
    EXPECT_EQ(dlg.windowTitle(), " COM Port");
    EXPECT_EQ(dlg.size(), QSize(479, 370));
    EXPECT_EQ(dlg.Label1->text(), "COM Port");
    EXPECT_EQ(dlg.RGComSpeed->title(), "Speed");
    EXPECT_EQ(items(*dlg.RGComSpeed),
              QStringList({"9600bps", "19.2kbps", "38.4kbps", "57.6kbps", "115.2kbps"}));
    EXPECT_EQ(dlg.RGParity->title(), "Parity");
    EXPECT_EQ(items(*dlg.RGParity), QStringList({"なし", "奇数", "偶数"}));
    EXPECT_EQ(items(*dlg.SelModel), QStringList({"HVR-PLK310", "その他"}));
    EXPECT_EQ(dlg.Button1->text(), "ポートの確認...");
    EXPECT_EQ(dlg.CB_FESP32->text(), "ESP32対応");
    EXPECT_EQ(dlg.USE_USBOTA->text(), "USBモードで実行");
    EXPECT_EQ(dlg.OKBtn->text(), "Open");
    EXPECT_EQ(dlg.CancelBtn->text(), "キャンセル");
    EXPECT_TRUE(dlg.OKBtn->isDefault());
    // Only Windows has a device overview to open.
    EXPECT_EQ(dlg.Button1->isHidden(), !hasDeviceOverview());
    EXPECT_TRUE(dlg.CBNoVerCheck->isHidden());
    EXPECT_FALSE(dlg.CB_FESP32->isHidden());
}

TEST_F(OpenCom1Test, FilledFromTheDeviceListAndClicked)
{
    TOpenCom1Dlg dlg(nullptr, portWindowLines(fake()));
    dlg.RefreshPortList();
    const QString plain = undescribed("COM2", "/nonexistent/ttyS0");
    EXPECT_EQ(lines(*dlg.LBComPort), QStringList({"COM1(USB Serial Port)", plain}));
    EXPECT_EQ(dlg.STComPort->text(), "");
    dlg.LBComPort->setCurrentRow(1);
    EXPECT_EQ(dlg.STComPort->text(), plain);
}

TEST_F(OpenCom1Test, RefreshesWhenPortsComeAndGoWhileShown)
{
    TOpenCom1Dlg dlg(nullptr, portWindowLines(fake()));
    dlg.RefreshPortList();
    dlg.show();
    dlg.LBComPort->setCurrentRow(0);
    const QString chosen = dlg.STComPort->text();

    clock.advance(Millis(3000));  // nothing changed: the selection stays
    EXPECT_EQ(dlg.LBComPort->currentRow(), 0);

    devices.push_back(systemPort("/nonexistent/ttyACM0", "COM3", "Board"));
    clock.advance(Millis(1000));
    EXPECT_EQ(lines(*dlg.LBComPort).size(), 3);
    EXPECT_TRUE(lines(*dlg.LBComPort).contains("COM3(Board)"));
    EXPECT_EQ(dlg.LBComPort->currentRow(), 0);  // the chosen port is still there
    EXPECT_EQ(dlg.STComPort->text(), chosen);

    devices.clear();
    clock.advance(Millis(1000));
    EXPECT_EQ(dlg.LBComPort->count(), 0);
    EXPECT_EQ(dlg.STComPort->text(), "");

    dlg.hide();  // no polling while hidden
    devices.push_back(systemPort("/nonexistent/ttyS0", "COM2"));
    clock.advance(Millis(5000));
    EXPECT_EQ(dlg.LBComPort->count(), 0);
}

TEST_F(OpenCom1Test, OpenAndCancelGiveTheirResults)
{
    TOpenCom1Dlg dlg(nullptr, portWindowLines(fake()));
    dlg.RefreshPortList();
    EXPECT_FALSE(dlg.OKBtn->isEnabled());  // nothing selected: nothing to open
    dlg.LBComPort->setCurrentRow(0);
    EXPECT_TRUE(dlg.OKBtn->isEnabled());
    QTimer::singleShot(0, dlg.OKBtn, &QPushButton::click);
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    QTimer::singleShot(0, dlg.CancelBtn, &QPushButton::click);
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
}

// A refresh keeps the selected port selected wherever its line moves, and
// never leaves another port to be opened than the one shown.
TEST_F(OpenCom1Test, RefreshKeepsThePortSelectedWhileItIsPresent)
{
    const SerialDevice usb0 = systemPort("/nonexistent/ttyUSB0", "COM2", "CP2102N USB to UART Bridge Controller");
    const SerialDevice usb1 = systemPort("/nonexistent/ttyUSB1", "COM7");
    const SerialDevice acm0 = systemPort("/nonexistent/ttyACM0", "COM1", "Board");
    const QString usb1Line = undescribed("COM7", "/nonexistent/ttyUSB1");
    const struct Case {
        const char* name;
        std::vector<SerialDevice> before, after;
        QString selected;  // line clicked before the refresh
        int row;           // selected row after it
        QString shown;     // STComPort after it
    } cases[] = {
        {"still present", {usb0, usb1}, {usb0, usb1}, usb1Line, 1, usb1Line},
        {"new device before it", {usb0, usb1}, {acm0, usb0, usb1}, usb1Line, 2, usb1Line},
        {"described now",
         {usb0, usb1},
         {usb0, systemPort("/nonexistent/ttyUSB1", "COM7", "FT232R USB UART", "FTDI", "A10K")},
         usb1Line,
         1,
         kDescribedFully},
        {"gone", {usb0, usb1}, {usb0}, usb1Line, -1, ""},
        {"gone, another port takes its row",
         {usb0, usb1},
         {acm0, usb1},
         "COM2(CP2102N USB to UART Bridge Controller)",
         -1,
         ""},
    };
    numberPorts("COM1=/nonexistent/ttyACM0\nCOM2=/nonexistent/ttyUSB0\nCOM7=/nonexistent/ttyUSB1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devices = c.before;
        TOpenCom1Dlg dlg(nullptr, portWindowLines(watched()));
        dlg.RefreshPortList();
        dlg.show();
        ASSERT_NE(watch, nullptr);
        dlg.LBComPort->setCurrentRow(int(lines(*dlg.LBComPort).indexOf(c.selected)));
        ASSERT_EQ(dlg.STComPort->text(), c.selected);

        devices = c.after;
        emit watch->changed();
        EXPECT_EQ(dlg.LBComPort->currentRow(), c.row);
        EXPECT_EQ(dlg.STComPort->text(), c.shown);
        EXPECT_EQ(dlg.OKBtn->isEnabled(), c.row >= 0);
        // Return on the window opens the port shown, or nothing.
        QTest::keyClick(&dlg, Qt::Key_Return);
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.row >= 0);
    }
}

// No port at all: a line over the list says so and what to check; it goes
// once a port appears.
TEST_F(OpenCom1Test, EmptyListSaysNoPortWasFoundAndWhatToCheck)
{
    devices.clear();
    TOpenCom1Dlg dlg(nullptr, portWindowLines(fake()));
    dlg.show();
    EXPECT_TRUE(dlg.LNoPort->isVisible());
    EXPECT_TRUE(dlg.LNoPort->text().startsWith("シリアルポートが見つかりません。"));
    EXPECT_TRUE(dlg.LNoPort->text().contains("ケーブル"));
    EXPECT_TRUE(dlg.LNoPort->text().contains("ドライバー"));
    EXPECT_TRUE(dlg.LNoPort->text().contains(hasDeviceOverview() ? "デバイスマネージャー" : "dmesg"));
    EXPECT_FALSE(dlg.OKBtn->isEnabled());
    devices.push_back(systemPort("/nonexistent/ttyACM0", "COM3", "Board"));
    clock.advance(Millis(1000));
    EXPECT_FALSE(dlg.LNoPort->isVisible());
}

// A port that appears while the window is open: the saved one is selected
// (also over a line the caller selected), the one new port where nothing is
// selected; a line the user picked stays picked.
TEST_F(OpenCom1Test, PortThatAppearsIsSelectedWhenItIsTheSavedOneOrTheOnlyNewOne)
{
    const SerialDevice saved = systemPort("/nonexistent/ttyUSB3", "COM7", "Board");
    const struct {
        const char* name;
        std::vector<SerialDevice> before, after;
        int selectedBefore;  // row selected by the caller (-1: none)
        bool userPicks;      // ... by the user's click instead
        QString preferred;
        QString selectedAfter;  // port of the selected line after (empty: none)
    } cases[] = {
        {"saved port over the caller's first line", {devices[0]}, {devices[0], saved}, 0, false, "COM7", "COM7"},
        {"saved port into an empty list", {}, {saved}, -1, false, "COM7", "COM7"},
        {"one new port, nothing selected", {}, {saved}, -1, false, "COM9", "COM7"},
        {"one new port, another selected", {devices[0]}, {devices[0], saved}, 0, false, "COM9", "COM1"},
        {"saved port, the user picked another", {devices[0]}, {devices[0], saved}, 0, true, "COM7", "COM1"},
    };
    numberPorts("COM1=/nonexistent/ttyUSB0\nCOM7=/nonexistent/ttyUSB3\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devices = c.before;
        TOpenCom1Dlg dlg(nullptr, portWindowLines(watched()));
        dlg.PreferredPort = c.preferred;
        dlg.RefreshPortList();
        dlg.show();
        if (c.userPicks) {
            QListWidgetItem* item = dlg.LBComPort->item(c.selectedBefore);
            QTest::mouseClick(dlg.LBComPort->viewport(), Qt::LeftButton, {},
                              dlg.LBComPort->visualItemRect(item).center());
        } else {
            dlg.LBComPort->setCurrentRow(c.selectedBefore);
        }
        devices = c.after;
        emit watch->changed();
        const QListWidgetItem* current = dlg.LBComPort->currentItem();
        EXPECT_EQ(current ? portNameOfLine(current->text()) : QString(), c.selectedAfter);
        EXPECT_EQ(dlg.STComPort->text(), current ? current->text() : QString());
        // Enter opens the port shown.
        QTest::keyClick(&dlg, Qt::Key_Return);
        EXPECT_EQ(dlg.result() == QDialog::Accepted, current != nullptr);
    }
}

TEST_F(OpenCom1Test, FollowsTheSystemsNoticeInsteadOfPolling)
{
    TOpenCom1Dlg dlg(nullptr, portWindowLines(watched()));
    EXPECT_EQ(watch, nullptr);  // no notice asked for before the window shows
    dlg.show();
    ASSERT_NE(watch, nullptr);
    devices.push_back(systemPort("/nonexistent/ttyACM0", "COM3", "Board"));
    clock.advance(Millis(5000));
    EXPECT_EQ(dlg.LBComPort->count(), 0);  // no polling
    emit watch->changed();
    EXPECT_EQ(dlg.LBComPort->count(), 3);

    QPointer<DeviceWatch> gone(watch);
    dlg.hide();  // the notice is given up with the window
    EXPECT_TRUE(gone.isNull());
}

}  // namespace
}  // namespace kf
