// The station's ports chosen in the window: the PC's COM list with the
// adapters' names, up to eight, never a port another window holds.
#include "apptestsupport.h"
#include "portchooser.h"
#include "scriptedprompter.h"
#include "stationwindow.h"
#include "systemport.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kf;

// Checks the port choice at two levels: the dialog alone, fed plain lines, then the station
// window, which opens that dialog and turns its answer into tiles. Check states drive both the
// returned port list and the OK button.
TEST(PortChooser, OffersThePresentPortsWithTheirAdaptersUpToEight)
{
    QStringList lines;
    for (int n = 1; n <= 10; ++n)
        lines << QStringLiteral("COM%1(USB Serial %1)").arg(n);
    // The second argument is the choice so far, ticked on opening; the third holds ports to leave
    // out.
    TPortChooserDlg dlg(lines, {"COM2"}, {"COM1"});
    // Ten lines less COM1 leave rows 0 to 8; the fatal assert guards the item() calls below, which
    // return null past the end.
    ASSERT_EQ(dlg.LBPorts->count(), 9);  // COM1 is the main window's
    EXPECT_EQ(dlg.LBPorts->item(0)->text(), "COM2(USB Serial 2)");
    EXPECT_EQ(dlg.ports(), QStringList{"COM2"});
    QPushButton* ok = dlg.Buttons->button(QDialogButtonBox::Ok);
    // Row 0 is already ticked, so rows 1 to 7 bring the count to exactly eight, still accepted.
    for (int i = 1; i < 8; ++i)
        dlg.LBPorts->item(i)->setCheckState(Qt::Checked);
    EXPECT_EQ(dlg.ports().size(), 8);
    EXPECT_TRUE(ok->isEnabled());
    // The ninth tick passes the limit: it disables OK.
    dlg.LBPorts->item(8)->setCheckState(Qt::Checked);
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(dlg.STCount->text().contains("最大8ポート")) << dlg.STCount->text().toStdString();
    for (int i = 0; i < 9; ++i)
        dlg.LBPorts->item(i)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(ok->isEnabled());  // a station of no port
}

// The window's port choice makes its tiles, each with its adapter's name.
TEST(PortChooser, TheWindowsChoiceMakesItsTiles)
{
    QTemporaryDir dir;
    StationSetup setup;
    setup.enumerator = ComEnumerator{dir.path(), [] {
                                         return std::vector<SerialDevice>{
                                             test::systemPort("/dev/ttyUSB0", "COM1", QStringLiteral("FT232R USB UART")),
                                             test::systemPort("/dev/ttyUSB1", "COM2", QStringLiteral("CP2102 USB to UART"))};
                                     }};
    setup.enumerator.watchDevices = nullptr;
    // Declared before the window, which is given its address, so it is destroyed after it.
    test::MemorySecretStore secrets;
    setup.secrets = &secrets;
    TStationWindow w(setup);
    EXPECT_TRUE(w.ports().isEmpty());
    EXPECT_FALSE(w.BTStartAll->isEnabled());
    test::ScriptedPrompter prompts;
    PrompterOverride use(prompts);
    // Queued before portsClick(), which has its dialog answered by this handler; the reference
    // cast throws if another dialog appears.
    prompts.dialogs.push_back([](QDialog& d) {
        auto& dlg = dynamic_cast<TPortChooserDlg&>(d);
        for (int i = 0; i < dlg.LBPorts->count(); ++i)
            dlg.LBPorts->item(i)->setCheckState(Qt::Checked);
        return int(QDialog::Accepted);
    });
    w.portsClick();
    // Fatal, because the next line dereferences the tile of COM2.
    ASSERT_EQ(w.ports(), (QStringList{"COM1", "COM2"}));
    EXPECT_EQ(w.tileState("COM2")->adapter, "CP2102 USB to UART");
    EXPECT_TRUE(w.BTStartAll->isEnabled());
}
