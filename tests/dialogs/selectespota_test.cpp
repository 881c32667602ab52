/*
 * Drives the window for choosing the uploader, and the SelectEspotaPath loop around it, without a
 * user. The fixture installs a ScriptedPrompter for the length of each test; queued scripts take
 * the place of the modal windows, type into them, note what they showed and return a result, while
 * queued answers reply to messages. Other tests build TInputDlg1 themselves and call its drop,
 * browse and link handlers or click its buttons. Paths that must exist are real files in a
 * temporary folder, because a path is judged by what is on disk as well as by its name.
 */
#include "droplineedit.h"
#include "input1.h"
#include "clock.h"
#include "scriptedprompter.h"
#include "selectespota.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <gtest/gtest.h>

#include "qtprint.h"

namespace kf {
namespace {

using test::ScriptedPrompter;

class PathWindowTest : public ::testing::Test {
protected:
    // A QTemporaryDir that could not be created has an empty path, and the helpers would then
    // write into the working directory. A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

    // Creates an empty file together with its parent folders. Calling it again for the same name
    // is harmless, which the loops rely on.
    QString file(const QString& rel)
    {
        const QString path = QDir(tmp.path()).filePath(rel);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // EXPECT, because ASSERT can only be used in functions that return void.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }
    QString folder(const QString& rel)
    {
        const QString path = QDir(tmp.path()).filePath(rel);
        QDir().mkpath(path);
        return path;
    }
    // Builds the path without creating anything.
    QString missing(const QString& rel) { return QDir(tmp.path()).filePath(rel); }

    // A window answer that types text into EF1 and presses a button.
    static ScriptedPrompter::DialogScript answer(int result, std::optional<QString> typed = std::nullopt,
                                                 QStringList* seen = nullptr)
    {
        // Captures by value, so the typed text is copied, but of the list only the pointer: the
        // list must outlive the run of the script.
        return [=](QDialog& d) {
            // The cast to a reference throws if some other dialog turns up, so a script cannot act
            // on the wrong window unnoticed.
            auto& w = dynamic_cast<TInputDlg1&>(d);
            // Noted before typing, so the list shows what the window was opened with rather than
            // what the script put there.
            if (seen)
                seen->append(w.EF1->text());
            // No value leaves the box as it is; an empty string would clear it.
            if (typed)
                w.EF1->setText(*typed);
            return result;
        };
    }

    QTemporaryDir tmp;
    // Declared before the override that refers to it. Members are destroyed in reverse order, so
    // the override is gone before the prompter.
    ScriptedPrompter script;
    PrompterOverride usePrompter{script};
};

// Names espota.exe because the tests that use this text start from a path with that file name.
const QString kInvalid = "有効なファイルパスではありません。\n\n「espota.exe」を再選択してください。";
const QString kConfirm = "ファームウェア書き込みは完了していません。\n中止しますか。";

TEST_F(PathWindowTest, NameAndExistenceDecideValidity)
{
    // Windows runs programs by their extension: only the .exe names are uploaders there.
    const struct {
        // Separate folders keep names that differ only in case apart on file systems that ignore
        // case. The refused rows show that the whole name must match, that a folder with the right
        // name does not count, and that quotes around a path are taken as part of it.
        QString path;
        bool valid;
        bool validOnWindows;
    } cases[] = {
        {file("a/espota.exe"), true, true},
        {file("b/ESPOTA.EXE"), true, true},
        {file("c/espota.py"), true, false},
        {file("d/Espota.PY"), true, false},
        {file("with blanks/and 'quotes'/espota.py"), true, false},
        {file("with blanks/and 'quotes'/espota.exe"), true, true},
        {file("ツール/espota.exe"), true, true},
        // The uploader that comes with the tool, and the public one without extension.
        {file("j/kf-espota"), true, false},
        {file("n/kf-espota.exe"), false, true},
        {file("k/espota"), true, false},
        {file("e/espota_v2.exe"), false, false},
        {file("l/espota-wrapper"), false, false},
        {file("m/kf-espota.py"), false, false},
        {file("f/espota.exe.txt"), false, false},
        {folder("g/espota.exe"), false, false},
        {missing("h/espota.exe"), false, false},
        {"\"" + file("i/espota.exe") + "\"", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
#ifdef Q_OS_WIN
        EXPECT_EQ(isValidEspotaPath(c.path), c.validOnWindows);
#else
        EXPECT_EQ(isValidEspotaPath(c.path), c.valid);
#endif
    }
}

TEST_F(PathWindowTest, ShowsItsTexts)
{
    QString path = "/old/espota.exe";
    QStringList seen;
    script.dialogs.push_back([&](QDialog& d) {
        auto& w = dynamic_cast<TInputDlg1&>(d);
        EXPECT_EQ(w.windowTitle(), "OTA書換ツールの選択");
        EXPECT_EQ(w.ST1->text(), "OTA書換ツール「espota.exe」を選択してください。");
        EXPECT_EQ(w.ST2->text(), "espota.exeは下記URLよりダウンロードしてください。");
        EXPECT_FALSE(w.ST2->isHidden());
        EXPECT_EQ(w.URL->text(), kEspotaDownloadUrl);
        EXPECT_FALSE(w.URL->isHidden());
        EXPECT_EQ(w.EF1->text(), "/old/espota.exe");
        EXPECT_EQ(w.Button1->text(), "OK");
        EXPECT_EQ(w.Button2->text(), "キャンセル");
#ifdef Q_OS_WIN
        EXPECT_EQ(w.FileExt, QStringList({"exe"}));
        EXPECT_EQ(w.FileFilter, "espota実行ファイル (espota.exe kf-espota.exe)");
#else
        EXPECT_EQ(w.FileExt, QStringList({"exe", "py"}));
        EXPECT_EQ(w.FileFilter, "espota実行ファイル (espota.exe espota.py espota kf-espota)");
#endif
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(SelectEspotaPath(nullptr, path, false));
    // One window and no message: with false as the last argument, cancelling is not questioned.
    EXPECT_EQ(script.shownDialogs, QStringList({"kf::TInputDlg1"}));
    EXPECT_TRUE(script.messages.empty());
    // The path is passed by reference, and a cancel must leave the caller's value alone.
    EXPECT_EQ(path, "/old/espota.exe");
}

TEST_F(PathWindowTest, RefusedPathIsClearedAndAskedAgain)
{
    const QString good = file("tools/espota.exe");
    const QString wrongName = file("tools/espota_v2.exe");
    QString path = "/old/espota.exe";
    QStringList seen;
    // The scripts are used in the order they are queued: the first gives a name that is refused,
    // the second sees the window that follows.
    script.dialogs.push_back(answer(QDialog::Accepted, wrongName, &seen));
    script.dialogs.push_back(answer(QDialog::Accepted, good, &seen));
    EXPECT_TRUE(SelectEspotaPath(nullptr, path, true));
    EXPECT_EQ(path, good);
    // The second window opens with an empty box, not with the refused path or the old one.
    EXPECT_EQ(seen, QStringList({"/old/espota.exe", ""}));
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, kInvalid);
    EXPECT_EQ(script.messages[0].caption, "");
    EXPECT_EQ(script.messages[0].buttons, MsgButtons::Ok);
}

// The message names the uploader in use, as the main window's caption does.
TEST_F(PathWindowTest, RefusalNamesTheUploaderInUse)
{
    const struct {
        QString inUse;
        QString named;
    } cases[] = {
        {"/opt/tools/kf-espota", "kf-espota"},
        {"/opt/esp/espota.py", "espota.py"},
        {"C:/espota/espota.exe", "espota.exe"},
        {"", "espota.exe"},
    };
    for (const auto& c : cases) {
        // The prompter is shared by all rows, so messages left from the previous row would spoil
        // the count below.
        script.messages.clear();
        // A copy, because the call may change its argument and the row's own value is needed again
        // for the last check.
        QString path = c.inUse;
        script.dialogs.push_back(answer(QDialog::Accepted, file("tools/espota_v2.exe")));
        script.dialogs.push_back(answer(QDialog::Rejected));
        EXPECT_FALSE(SelectEspotaPath(nullptr, path, false));
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0].text,
                  "有効なファイルパスではありません。\n\n「" + c.named + "」を再選択してください。");
        // The message and this function must agree on the name, including espota.exe when no
        // uploader is set.
        EXPECT_EQ(uploaderFileName(c.inUse), c.named);
    }
}

TEST_F(PathWindowTest, CancelFromTheMenuGivesUpSilently)
{
    QString path = "/old/espota.exe";
    script.dialogs.push_back(answer(QDialog::Accepted, "/nowhere/espota.exe"));
    script.dialogs.push_back(answer(QDialog::Rejected));
    EXPECT_FALSE(SelectEspotaPath(nullptr, path, false));
    // The refused path was never stored, so giving up afterwards leaves the old one in place.
    EXPECT_EQ(path, "/old/espota.exe");
    EXPECT_EQ(script.texts(), QStringList({kInvalid}));
}

TEST_F(PathWindowTest, CancelAtStartUpAsksFirst)
{
    QString path = "/old/espota.exe";
    QStringList seen;
    script.dialogs.push_back(answer(QDialog::Rejected, "typed by the user"));
    script.dialogs.push_back(answer(QDialog::Rejected, std::nullopt, &seen));
    // No brings the window back and Yes ends the call, so two windows and two questions are
    // expected.
    script.answers = {MsgAnswer::No, MsgAnswer::Yes};
    EXPECT_FALSE(SelectEspotaPath(nullptr, path, true));
    EXPECT_EQ(path, "/old/espota.exe");
    EXPECT_EQ(seen, QStringList({"typed by the user"}));  // shown again as it was left
    ASSERT_EQ(script.messages.size(), 2u);
    for (const auto& m : script.messages) {
        EXPECT_EQ(m.text, kConfirm);
        EXPECT_EQ(m.caption, "ファームウェア書き込みの中止");
        EXPECT_EQ(m.buttons, MsgButtons::YesNo);
    }
}

// When nobody is left to answer (standard input at its end, the run
// stopping), the "stop?" question declined would be asked for ever: it
// counts as the cancel after the first round.
TEST_F(PathWindowTest, NobodyLeftToAnswerCountsAsTheCancel)
{
    QString path = "/old/espota.exe";
    requestRunStop(SIGTERM);
    const bool chosen = SelectEspotaPath(nullptr, path, true);
    // The stop request outlasts the call, so it is cleared before the checks to keep it from
    // reaching later tests.
    clearRunStop();
    EXPECT_FALSE(chosen);
    EXPECT_EQ(path, "/old/espota.exe");
    // One question and one window prove that the loop ended after its first round.
    EXPECT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.shownDialogs.size(), 1u);
}

TEST_F(PathWindowTest, DropTakesTheFirstFileWithAnAcceptedExtension)
{
    // Only the first file of a drop counts: readme.txt ahead of espota.exe is refused, although
    // the second would fit. For dotted.folder/espota the dot belongs to the folder, so the file
    // has no extension.
    const struct {
        QStringList files;
        bool taken;
    } cases[] = {
        {{file("x/espota_v2.exe")}, true},  // the name is tested only at OK
        {{file("x/ESPOTA.PY"), file("x/other.txt")}, true},
        {{file("x/readme.txt"), file("x/espota.exe")}, false},
        {{file("dotted.folder/espota")}, false},
        {{folder("y/espota.exe")}, false},
        {{missing("x/gone.exe")}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files.join(' ').toStdString());
        TInputDlg1 w(nullptr);
        // Set here so that the rows hold on every platform, whatever list the caller would choose.
        w.FileExt = {"exe", "py"};
        w.EF1->setText("before");
        // The prompter counts beeps over the whole test, so each row looks at the difference.
        const int beeps = script.beeps;
        w.FD1Drop(c.files);
        // The box shows the path with the system's separators (Windows: backslashes).
        EXPECT_EQ(w.EF1->text(), c.taken ? QDir::toNativeSeparators(c.files.first()) : "before");
        // A refused drop beeps once and leaves the text as it was; an accepted one is silent.
        EXPECT_EQ(script.beeps - beeps, c.taken ? 0 : 1);
    }
}

TEST_F(PathWindowTest, DroppingOnTheEditBoxReachesTheHandler)
{
    TInputDlg1 w(nullptr);
    w.FileExt = {"py"};
    const QString dropped = file("drop/espota.py");
    // The events keep only a pointer to this data, so it must outlive both of them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dropped)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.EF1, &enter);
    // In a real drag, Qt delivers the drop only to a widget that accepted the enter event, so this
    // is checked as well as the drop itself.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.EF1, &drop);
    EXPECT_EQ(w.EF1->text(), QDir::toNativeSeparators(dropped));
}

TEST_F(PathWindowTest, BrowseStartsInTheFolderOfThePathAndTakesThePick)
{
    const QString picked = file("pick/espota.py");
    TInputDlg1 w(nullptr);
    w.FileFilter = "espota実行ファイル (*.exe *.py)";
    // old.exe does not exist; only its folder matters, as the place where the file dialog starts.
    w.EF1->setText(QDir::toNativeSeparators(QDir(tmp.path()).filePath("pick/old.exe")));  // as the box shows it
    script.dialogs.push_back([&](QDialog& d) {
        auto& open = dynamic_cast<QFileDialog&>(d);
        EXPECT_EQ(open.nameFilters(), QStringList({"espota実行ファイル (*.exe *.py)"}));
        // Canonical paths, because the temporary folder may be reached through a link and the two
        // sides could then spell it differently.
        EXPECT_EQ(QDir(open.directory()).canonicalPath(), QDir(QFileInfo(picked).absolutePath()).canonicalPath());
        // Takes the place of the user's click on a file.
        open.selectFile(picked);
        return int(QDialog::Accepted);
    });
    w.SB1Click();
    const QString shown = QDir::toNativeSeparators(picked);
    EXPECT_EQ(w.EF1->text(), shown);

    // A cancelled file dialog must keep the path picked before.
    script.dialogs.push_back([](QDialog&) { return int(QDialog::Rejected); });
    w.SB1Click();
    EXPECT_EQ(w.EF1->text(), shown);
}

class UrlCatcher : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { opened << url; }

public:
    QList<QUrl> opened;
};

TEST_F(PathWindowTest, LinkOpensTheDownloadPage)
{
    UrlCatcher catcher;
    // Links with this scheme now go to the catcher, so no browser opens during the test.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    TInputDlg1 w(nullptr);
    w.URL->setText(kEspotaDownloadUrl);
    w.URLClick();
    // Removed before the checks, since a failing ASSERT returns at once and would leave the
    // handler pointing at a destroyed object.
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl(kEspotaDownloadUrl));
}

TEST_F(PathWindowTest, ButtonsCloseWithOkOrCancel)
{
    TInputDlg1 w(nullptr);
    // Queued, so the click arrives once exec() runs its event loop; a direct click would come
    // before the window is open.
    QTimer::singleShot(0, w.Button1, &QPushButton::click);
    EXPECT_EQ(w.exec(), QDialog::Accepted);
    QTimer::singleShot(0, w.Button2, &QPushButton::click);
    EXPECT_EQ(w.exec(), QDialog::Rejected);
}

}  // namespace
}  // namespace kf

#include "selectespota_test.moc"
