/*
 * Runs the main window's form against a temporary folder, an in-memory secret store, a scripted
 * prompter and a virtual clock. The fixture builds the form at the first call of form(), so a test
 * can first write the settings file or a stored password and then see what creation makes of it.
 * Tests of the link give the form one end of a memory port pair and hold the other, where the
 * bytes the form sends are collected. Closing the form is the step that writes the settings, so
 * the file is read back after close().
 */
#include "mainwindow.h"

#include "apptestsupport.h"
#include "comxdlg.h"
#include "frame.h"
#include "logpane.h"
#include "memorytransport.h"
#include "scriptedprompter.h"
#include "serialfactory.h"

#include <QAction>
#include <QMenu>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kf;
using namespace std::chrono_literals;

namespace {

// A file that cannot be opened reads as empty, just as a file without content does.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test gets its own folder, clock, prompter and store, so no setting or password passes from
// one test to the next.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Built on demand, not in SetUp: what the constructor loads must be in place before the first
    // call. After form_.reset() the next call builds a second form on the same folder and store,
    // which stands for a restart of the program.
    TQS7DLKProgAppForm& form()
    {
        if (!form_)
            form_ = std::make_unique<TQS7DLKProgAppForm>(dir.filePath("KestrelFlashV103"), &secrets);
        return *form_;
    }
    // The form gets a program path directly in dir, but its settings lie one folder down. QFile
    // makes no folders, so a test that prepares the file calls mkpath first.
    QString iniPath() const { return dir.filePath("KestrelFlash/KestrelFlashV103.ini"); }

    // A serial link on COM4 whose far end the test holds.
    void attachSerialLink()
    {
        // The factory gives near away by move and so serves one call. It refers to a local, so the
        // link has to take its port before this function returns.
        auto [near, far] = MemoryPort::createPair();
        board = std::move(far);
        board->open();
        SerialFactoryOverride factory([&near](int) { return std::move(near); });
        form().State.TComXDlg = std::make_unique<TTComXDlg>(&form(), 0, 0, 0, QString(), 0, 4, 4, 0,
                                                            form().LogMemo(), form().State.opt.IniPath);
        // Pumped before the connection below is made: what is delivered here stays out of sent,
        // which then holds later bytes only.
        clock.pumpEvents(0ms);
        QObject::connect(board.get(), &Transport::received, [this](const QByteArray& b) { sent += b; });
    }

    // The order of these members matters. They are destroyed from the bottom up, so form_ goes
    // while the store, the prompter and the clock still exist, and each override ends before the
    // object it refers to.
    QTemporaryDir dir;
    VirtualClock clock;
    ClockOverride co{clock};
    test::ScriptedPrompter prompts;
    PrompterOverride po{prompts};
    test::MemorySecretStore secrets;
    std::unique_ptr<MemoryPort> board;
    // What has arrived at the board's end since attachSerialLink().
    QByteArray sent;
    std::unique_ptr<TQS7DLKProgAppForm> form_;
};

}  // namespace

TEST_F(MainWindow, CreationLoadsSettingsAndSetsTheFixedValues)
{
    QDir().mkpath(dir.filePath("KestrelFlash"));
    QFile f(iniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Option]\nComPort=5\n");
    // Closing flushes the text to disk; the form created next reads it from there.
    f.close();

    TQS7DLKProgAppForm& w = form();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("I/Fボード ファームウェアアップデート for XB-RM31 (1050DLK00)"));
    EXPECT_EQ(w.State.opt.IniPath, iniPath());
    EXPECT_EQ(w.State.opt.ComPort, 5);
    EXPECT_EQ(w.State.FFirmVersion, "1050DLK00");
    EXPECT_EQ(w.State.FVerbose, 0);
    EXPECT_EQ(w.State.FFullConfig, 1);
    EXPECT_EQ(w.State.FOtaAp.Password, "PelicanBox");
    EXPECT_EQ(w.State.FOtaAp.Port, 0);
    EXPECT_EQ(w.State.FOtaAp.IpAddr, 0u);
    EXPECT_TRUE(w.State.FOtaAp.Ssid.isEmpty());
    EXPECT_EQ(w.State.FOtaPassword, "KW5ZRN4072");
    EXPECT_FALSE(w.Timer1->isActive());
}

TEST_F(MainWindow, StoredPasswordsReplaceTheDefaults)
{
    // Must come before the first form(). Only one of the two passwords is stored, so the other
    // shows that each falls back to its own default.
    secrets.values.insert("AccessPointPassword", "ap-secret");
    EXPECT_EQ(form().State.FOtaAp.Password, "ap-secret");
    EXPECT_EQ(form().State.FOtaPassword, "KW5ZRN4072");
}

TEST_F(MainWindow, AddLogFollowsTheVerboseSwitchAndForce)
{
    // Either switch alone is enough for a line to appear; only 0 with 0 drops it. The pane is
    // cleared for each case, and an empty pane counts 0 lines.
    struct Case { int verbose; int force; int lines; };
    for (const Case& c : {Case{0, 0, 0}, Case{0, 1, 1}, Case{1, 0, 1}, Case{1, 1, 1}}) {
        form().Memo1->clear();
        form().State.FVerbose = c.verbose;
        form().AddLog("line", c.force);
        EXPECT_EQ(form().LogMemo()->lineCount(), c.lines) << c.verbose << c.force;
    }
}

TEST_F(MainWindow, AddLogClearsAFullPaneFirst)
{
    // Forced, because FVerbose is 0 after creation and unforced lines would be dropped. The pane
    // may hold exactly kMaxLogLines; the next line empties it and stands alone, rather than
    // pushing out just the oldest.
    for (int i = 0; i < kMaxLogLines; ++i)
        form().AddLog(QString::number(i), 1);
    EXPECT_EQ(form().LogMemo()->lineCount(), kMaxLogLines);
    form().AddLog("new", 1);
    EXPECT_EQ(form().Memo1->toPlainText(), "new");
}

TEST_F(MainWindow, ClosingWithoutALinkSavesTheSettingsAndNothingSecret)
{
    form().State.opt.ComPort = 6;
    EXPECT_TRUE(form().close());
    const QByteArray ini = readAll(iniPath());
    // Shows that the file was really written; without it the two checks for absent passwords would
    // also pass on a missing file.
    EXPECT_TRUE(ini.contains("ComPort=6\n"));
    EXPECT_FALSE(ini.contains("PelicanBox"));
    EXPECT_FALSE(ini.contains("KW5ZRN4072"));
    EXPECT_TRUE(prompts.messages.empty());
}

// The menu item under 設定 shows the saved choice, changes it, and the close keeps it.
TEST_F(MainWindow, JoinApMenuItemShowsChangesAndKeepsTheSetting)
{
    QDir().mkpath(dir.filePath("KestrelFlash"));
    QFile f(iniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Option]\nfJoinAp=1\n");
    f.close();

    ASSERT_NE(form().JoinApItem, nullptr);
    EXPECT_TRUE(form().N2->actions().contains(form().JoinApItem));
    EXPECT_TRUE(form().JoinApItem->isCheckable());
    EXPECT_TRUE(form().JoinApItem->isChecked());
    EXPECT_EQ(form().State.opt.fJoinAp, 1);
    form().JoinApItem->trigger();
    EXPECT_FALSE(form().JoinApItem->isChecked());
    EXPECT_EQ(form().State.opt.fJoinAp, 0);
    EXPECT_TRUE(form().close());
    EXPECT_TRUE(readAll(iniPath()).contains("fJoinAp=0\n"));

    // A new form has only the file to go by, so the unchecked item proves that the 0 was loaded.
    // The second trigger then takes the setting back to 1, so both directions are saved.
    form_.reset();
    EXPECT_FALSE(form().JoinApItem->isChecked());
    form().JoinApItem->trigger();
    EXPECT_TRUE(form().close());
    EXPECT_TRUE(readAll(iniPath()).contains("fJoinAp=1\n"));
}

// The station window's menu item exists only where the program entry can open it.
TEST_F(MainWindow, StationItemOpensWhatTheProgramEntryGives)
{
    ASSERT_NE(form().StationItem, nullptr);
    EXPECT_TRUE(form().File1->actions().contains(form().StationItem));
    EXPECT_FALSE(form().StationItem->isVisible());
    int opened = 0;
    form().setStationOpener([&opened] { ++opened; });
    EXPECT_TRUE(form().StationItem->isVisible());
    form().StationItem->trigger();
    form().setStationOpener([&opened] { opened += 10; });  // replaces, never adds
    form().StationItem->trigger();
    // 1 from the first opener and 10 from the second. Had the second been added to the first, the
    // sum would be 12.
    EXPECT_EQ(opened, 11);
    // An empty opener takes the item away again.
    form().setStationOpener({});
    EXPECT_FALSE(form().StationItem->isVisible());
}

TEST_F(MainWindow, ClosingReleasesTheLinkAndSendsNothingWhenNoRestoreIsWanted)
{
    attachSerialLink();
    form().State.opt.fNoVerCheck = 1;
    form().Timer1->start(kTimer1Interval);
    EXPECT_TRUE(form().close());
    // Lets anything sent during the close reach the board's end, so that an empty sent means
    // nothing was sent.
    clock.pumpEvents(0ms);
    EXPECT_EQ(form().State.TComXDlg, nullptr);
    EXPECT_FALSE(form().Timer1->isActive());
    EXPECT_TRUE(sent.isEmpty());
    const QByteArray ini = readAll(iniPath());
    EXPECT_TRUE(ini.contains("[Option]"));
    EXPECT_TRUE(ini.contains("[ComDebug]"));
    EXPECT_TRUE(ini.contains("Port=4"));
}

TEST_F(MainWindow, ReadOnlySettingsFileStillLetsTheWindowClose)
{
    QDir().mkpath(dir.filePath("KestrelFlash"));
    QFile f(iniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Set before attachSerialLink(), which creates the form: the file can be read at the start but
    // not written at the close. The failure costs one message, while the link is still released
    // and the window still closes.
    QFile::setPermissions(iniPath(), QFileDevice::ReadOwner);
    attachSerialLink();
    EXPECT_TRUE(form().close());
    EXPECT_EQ(form().State.TComXDlg, nullptr);
    EXPECT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(readAll(iniPath()).isEmpty());
}

TEST_F(MainWindow, TimerServesTheLinkOnlyWhileItsSerialPortIsOpen)
{
    attachSerialLink();
    TTComXDlg& link = *form().State.TComXDlg;
    form().Timer1->start(kTimer1Interval);
    const QByteArray ack = buildFrame(0, '0', QByteArray("V"));

    // Bytes already in the ring stay there while the port is closed. (Bytes
    // that arrive are taken at once; these stand for some a pass left.)
    link.FRx.store(reinterpret_cast<const uint8_t*>(ack.constData()), int(ack.size()));
    link.transport()->close();
    clock.pumpEvents(0ms);
    clock.advance(200ms);
    EXPECT_EQ(link.FAnswerCode, 0);

    // The same stored bytes are answered for within one interval of the reopening, so the closed
    // port delayed them but did not lose them.
    link.transport()->open();
    clock.advance(kTimer1Interval);
    EXPECT_NE(link.FAnswerCode, 0);
}

TEST_F(MainWindow, PopUpClearEmptiesTheLogPane)
{
    form().AddLog("a", 1);
    form().AddLog("b", 1);
    ASSERT_EQ(form().PopupMenu1->actions().size(), 1);
    EXPECT_EQ(form().MnClear->text(), QStringLiteral("クリア"));
    form().MnClear->trigger();
    EXPECT_EQ(form().LogMemo()->lineCount(), 0);
}

// A long uploader path is cut in its middle, the whole path as the tooltip;
// it never widens the window.
TEST_F(MainWindow, LongUploaderPathIsElidedInTheMiddle)
{
    // 674 characters, far wider than the 800 pixels allowed below.
    const QString longPath = "/opt/" + QString("very-long-folder-name/").repeated(30) + "espota.py";
    const struct {
        QString path;
        QString toolTip;
    } cases[] = {{"/opt/esp/espota.py", ""}, {longPath, longPath}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        form().Sel_espota->setText(c.path);
        (void)form().grab();  // lays out and paints
        // Eliding changes only what is painted: text() still gives the whole path. The tooltip
        // stays empty for a path that fits.
        EXPECT_EQ(form().Sel_espota->text(), c.path);
        EXPECT_EQ(form().Sel_espota->toolTip(), c.toolTip);
        EXPECT_LE(form().minimumSizeHint().width(), 800);
        EXPECT_LE(form().Sel_espota->geometry().right(), form().width());
    }
}
