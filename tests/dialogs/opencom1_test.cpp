#include "clock.h"
#include "opencom1.h"
#include "radiogroup.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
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

class OpenCom1Test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(settings.isValid()); }
    ComEnumerator fake()
    {
        return {settings.path(), [this] { return devices; }};
    }

    QTemporaryDir settings;
    std::vector<SerialDevice> devices{{"/nonexistent/ttyUSB0", "USB Serial Port"},
                                      {"/nonexistent/ttyS0", ""}};
    VirtualClock clock;
    ClockOverride useClock{clock};
};

TEST_F(OpenCom1Test, ShowsItsControlsAndCaptions)
{
    TOpenCom1Dlg dlg(nullptr, fake());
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
    // Linux has no device overview to open.
    EXPECT_TRUE(dlg.Button1->isHidden());
    EXPECT_TRUE(dlg.CBNoVerCheck->isHidden());
    EXPECT_FALSE(dlg.CB_FESP32->isHidden());
}

TEST_F(OpenCom1Test, FilledFromTheDeviceListAndClicked)
{
    TOpenCom1Dlg dlg(nullptr, fake());
    dlg.RefreshPortList();
    EXPECT_EQ(lines(*dlg.LBComPort),
              QStringList({"COM1(USB Serial Port - /nonexistent/ttyUSB0)", "COM2(/nonexistent/ttyS0)"}));
    EXPECT_EQ(dlg.STComPort->text(), "");
    dlg.LBComPort->setCurrentRow(1);
    EXPECT_EQ(dlg.STComPort->text(), "COM2(/nonexistent/ttyS0)");
}

TEST_F(OpenCom1Test, RefreshesWhenPortsComeAndGoWhileShown)
{
    TOpenCom1Dlg dlg(nullptr, fake());
    dlg.RefreshPortList();
    dlg.show();
    dlg.LBComPort->setCurrentRow(0);
    const QString chosen = dlg.STComPort->text();

    clock.advance(Millis(3000));  // nothing changed: the selection stays
    EXPECT_EQ(dlg.LBComPort->currentRow(), 0);

    devices.push_back({"/nonexistent/ttyACM0", "Board"});
    clock.advance(Millis(1000));
    EXPECT_EQ(lines(*dlg.LBComPort).size(), 3);
    EXPECT_TRUE(lines(*dlg.LBComPort).contains("COM3(Board - /nonexistent/ttyACM0)"));
    EXPECT_EQ(dlg.LBComPort->currentRow(), -1);
    EXPECT_EQ(dlg.STComPort->text(), chosen);

    devices.clear();
    clock.advance(Millis(1000));
    EXPECT_EQ(dlg.LBComPort->count(), 0);

    dlg.hide();  // no polling while hidden
    devices.push_back({"/nonexistent/ttyS0", ""});
    clock.advance(Millis(5000));
    EXPECT_EQ(dlg.LBComPort->count(), 0);
}

TEST_F(OpenCom1Test, OpenAndCancelGiveTheirResults)
{
    TOpenCom1Dlg dlg(nullptr, fake());
    QTimer::singleShot(0, dlg.OKBtn, &QPushButton::click);
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    QTimer::singleShot(0, dlg.CancelBtn, &QPushButton::click);
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
}

}  // namespace
}  // namespace kf
