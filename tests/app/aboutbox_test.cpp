/*
 * Checks the version box: the strings it reads, the labels that show them, and the Ctrl+click
 * gesture on its icon that switches logging on. The gesture tests go through the main window's
 * Help command. The fixture queues a handler with the scripted prompter, which stands in for the
 * person and clicks the icon while the box is up. The click count lives in the one box shared by
 * the showings of a test, so it carries over from one to the next.
 */
#include "aboutbox.h"

#include "apptestsupport.h"
#include "comxdlg.h"
#include "mainwindow.h"
#include "scriptedprompter.h"
#include "versioninfo.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kf;

namespace {

// Sends the press and the release straight to the icon. They carry no modifier, because the box
// learns about Ctrl from the query set in SetUp().
void clickIcon(TAboutBox& box)
{
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, box.ProgramIcon->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // At the release the left button is no longer held, hence NoButton as the state.
    QMouseEvent release(QEvent::MouseButtonRelease, at, box.ProgramIcon->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(box.ProgramIcon, &press);
    QApplication::sendEvent(box.ProgramIcon, &release);
}

// The main window with its version box; each showing clicks the icon with
// the Ctrl key held or not, as listed.
class AboutGesture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running without a form.
        ASSERT_TRUE(dir.isValid());
        form = std::make_unique<TQS7DLKProgAppForm>(dir.filePath("KestrelFlashV103"), &secrets);
        // Reads the fixture's flag at the time of the call, so each click in a showing can have
        // its own Ctrl state.
        box.setModifierQuery([this] { return ctrl ? Qt::ControlModifier : Qt::NoModifier; });
        form->setAboutBox(&box);
    }

    void showWithClicks(std::vector<bool> ctrlStates)
    {
        // The handler must be queued before the command below shows the box. The cast to a
        // reference throws if some other dialog turns up.
        prompts.dialogs.push_back([this, ctrlStates](QDialog& d) {
            for (bool held : ctrlStates) {
                ctrl = held;
                clickIcon(dynamic_cast<TAboutBox&>(d));
            }
            return int(QDialog::Accepted);
        });
        form->HelpAbout1Execute();
    }

    QTemporaryDir dir;
    test::ScriptedPrompter prompts;
    PrompterOverride po{prompts};
    // Declared before the form, which gets a pointer to it: members are destroyed in reverse
    // order, so the store outlives the form.
    test::MemorySecretStore secrets;
    std::unique_ptr<TQS7DLKProgAppForm> form;
    TAboutBox box;
    bool ctrl = false;
};

}  // namespace

TEST(ReadVersionString, IndexTable)
{
    struct Case { int index; QString value; };
#ifdef Q_OS_WIN
    const QString fileName = QStringLiteral("KestrelFlashV103.exe");  // OriginalFilename: the file's own name
#else
    const QString fileName = QStringLiteral("KestrelFlashV103");
#endif
    // The indexes -1 and 99 lie outside the table and give the same string as 6.
    const Case cases[] = {
        {1, "KestrelFlashV103"}, {2, "1.0.5.0"}, {3, "KestrelFlashV103"}, {5, fileName},
        {6, "1.0.0.0"}, {7, "KestrelFlashV103"}, {-1, "1.0.0.0"}, {99, "1.0.0.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadVersionString(c.index), c.value) << c.index;
    // For these two only the presence of a text is checked, not its wording.
    EXPECT_FALSE(ReadVersionString(0).isEmpty());
    EXPECT_FALSE(ReadVersionString(4).isEmpty());
}

TEST(AboutBox, LabelsShowTheVersionStrings)
{
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("バージョン情報"));
    EXPECT_EQ(box.ProductName->text(), "KestrelFlashV103");
    EXPECT_EQ(box.Version->text(), "     Version 1.0.5.0");
    EXPECT_EQ(box.Copyright->text(), ReadVersionString(4));
    EXPECT_EQ(box.Comments->text(), "KestrelFlashV103");
    EXPECT_EQ(box.size(), QSize(298, 218));
}

TEST(AboutBox, WithoutVersionDataOnlyTheVersionPrefixRemains)
{
    // The reader passed in finds nothing, which shows that the prefix comes from the box and not
    // from the version data.
    TAboutBox box(nullptr, [](int) { return QString(); });
    EXPECT_EQ(box.Version->text(), "     Version ");
    EXPECT_TRUE(box.ProductName->text().isEmpty());
    EXPECT_TRUE(box.Copyright->text().isEmpty());
    EXPECT_TRUE(box.Comments->text().isEmpty());
}

TEST_F(AboutGesture, ClicksWithoutCtrlChangeNothing)
{
    showWithClicks({false, false, false});
    showWithClicks({false});
    EXPECT_EQ(box.ctrlClicks(), 0);
    EXPECT_EQ(form->State.FVerbose, 0);
    // Proves that both showings took place; otherwise the zeros above would also pass with no
    // click made.
    EXPECT_EQ(prompts.shownDialogs.size(), 2);
}

TEST_F(AboutGesture, ThreeCtrlClicksOverTwoShowingsSwitchTheLoggingOn)
{
    // A link dialog without a transport is enough to see the switches reach it.
    form->State.TComXDlg = std::make_unique<TTComXDlg>(form.get(), 0, 0, 0, QString(), TTComXDlg::kTransportNone,
                                                       1, 4, 0, form->LogMemo(), form->State.opt.IniPath);
    showWithClicks({true, true});
    // Two clicks are not enough. The third comes in the second showing, so the count must survive
    // the box being closed.
    EXPECT_EQ(form->State.FVerbose, 0);
    EXPECT_EQ(form->State.TComXDlg->FLogEnabled, 0);
    showWithClicks({true});
    EXPECT_EQ(form->State.FVerbose, 1);
    EXPECT_EQ(form->State.TComXDlg->FLogEnabled, 1);
    EXPECT_EQ(form->State.TComXDlg->FRxDump, 1);
}

TEST_F(AboutGesture, OnceOnEveryClickSetsTheSwitchesAgain)
{
    showWithClicks({true, true, true});
    // Reset by hand, so that the 1 below can only come from the plain click that follows. The
    // count has already reached three.
    form->State.FVerbose = 0;
    showWithClicks({false});
    EXPECT_EQ(form->State.FVerbose, 1);
}

TEST_F(AboutGesture, WorksWithoutALink)
{
    showWithClicks({true, false, true, true});
    // The plain click in second place neither counts nor starts the count again: four clicks give
    // 3.
    EXPECT_EQ(box.ctrlClicks(), 3);
    EXPECT_EQ(form->State.FVerbose, 1);
}
