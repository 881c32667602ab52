/*
 * Plays one run of the tool on virtual time, from settings file to closed window, and gathers what
 * is left behind. runJourney prepares the files, queues the window answers and takes the "before"
 * readings, then drives the form through start-up, write and close. The queued answers put the
 * verdict into the same JourneyEnd while the form runs. The closing readings of board, messages
 * and files come after the form is destroyed, so they show the final state.
 */
#include "journey.h"

#include "apptestsupport.h"
#include "input1.h"
#include "droplineedit.h"
#include "mainwindow.h"
#include "msgdlg1.h"
#include "opencom1.h"
#include "result1.h"
#include "settings.h"

#include <QDir>
#include <QHostAddress>
#include <QFile>
#include <QLabel>
#include <QLineEdit>

namespace kf::test {

using namespace std::chrono_literals;

namespace {

// A file that cannot be opened reads as empty, so a missing settings file and an empty one look
// alike to the caller.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    // QFile does not create missing folders, so the path has to exist before the open.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// Open in the port window, OK to the access-point prompt and the result; the
// uploader's path typed in when asked, or Cancel and Yes to ending the program.
void answerWindows(ScriptedPrompter& prompts, JourneyEnd& end, const QString& uploader)
{
    // The same handler is queued 16 times because which windows open, and in what order, depends
    // on the run. It refers to end and prompts, which must stay alive as long as it can be called.
    for (int i = 0; i < 16; ++i)
        prompts.dialogs.push_back([&end, &prompts, uploader](QDialog& d) {
            if (auto* r = qobject_cast<TResultDlg*>(&d)) {
                end.verdict = r->ST1->text();
                end.explanation = r->explanation().trimmed().section('\n', 0, 0);
                return int(QDialog::Accepted);
            }
            if (auto* path = qobject_cast<TInputDlg1*>(&d)) {
                path->EF1->setText(uploader);
                if (!uploader.isEmpty())
                    return int(QDialog::Accepted);
                // Placed at the front so that this Yes comes ahead of answers already queued. The
                // code then falls through to Rejected, which is the Cancel.
                prompts.answers.push_front(MsgAnswer::Yes);
            }
            const bool go = qobject_cast<TOpenCom1Dlg*>(&d) || qobject_cast<TMsg1Dlg*>(&d);
            return int(go ? QDialog::Accepted : QDialog::Rejected);
        });
}

bool reloadsAsSaved(const TOptionSettings& held)
{
    // A fresh object that shares only the path, so the comparison rests on what loading gives and
    // not on values the tool still held.
    TOptionSettings again;
    again.IniPath = held.IniPath;
    LoadSettings(again);
    return again.ComPort == held.ComPort && again.App_ESPOta == held.App_ESPOta &&
           again.CONECT_WAIT_TIME == held.CONECT_WAIT_TIME && again.Prog_WAIT_TIME == held.Prog_WAIT_TIME &&
           again.ProgMode == held.ProgMode;
}

}  // namespace

QByteArray siteSettings(const QString& uploader)
{
    // The other tool's section comes last: keys written after its header would belong to [Site]
    // and not to [Option].
    return "[Option]\r\nComPort=1\r\nApp_ESPOta=" + uploader.toUtf8() +
           "\r\nCONECT_WAIT_TIME=15000\r\nProg_WAIT_TIME=60000\r\n" + kOtherSection;
}

QString toolFolder(const SimBench& bench)
{
    return bench.dir.filePath(QStringLiteral("KestrelFlash"));
}

JourneyEnd runJourney(SimBench& bench, const JourneyPlan& plan)
{
    JourneyEnd end;
    const QString iniPath = QDir(toolFolder(bench)).filePath(QStringLiteral("KestrelFlashV103.ini"));
    if (!plan.settings.isEmpty())
        writeAll(iniPath, plan.settings);
    // Runs once the settings file is written but before its permissions and content are read, so a
    // hook that takes away the write permission shows in settingsReadOnly.
    if (plan.beforeStart)
        plan.beforeStart(bench);
    end.settingsReadOnly = QFile::exists(iniPath) && !(QFile::permissions(iniPath) & QFileDevice::WriteOwner);
    end.settingsBefore = readAll(iniPath);
    end.modeBefore = bench.board->state().modeWord;
    answerWindows(bench.prompts, end, plan.uploaderGiven);

    int noiseCount = 0;
    // Started before the form exists, so the noise can also hit the start-up. The count passed to
    // lineNoise begins at 1.
    const auto noise = appClock().createTimer([&] {
        if (plan.lineNoise)
            bench.sendToProgram(plan.lineNoise(++noiseCount));
    });
    noise->start(plan.noiseEvery);

    const uint64_t start = bench.clock.elapsed();
    {
        // Declared before the form, which keeps a pointer to it, and so destroyed after it.
        MemorySecretStore secrets;
        TQS7DLKProgAppForm form(bench.dir.filePath(QStringLiteral("KestrelFlashV103")), &secrets);
        form.Enumerator = bench.enumerator();
        // A PC in the board's network (the simulated board is on loopback),
        // unless a row says otherwise.
        form.Environment.adapters = [] {
            return std::vector<NetAdapter>{NetAdapter{"lo", false, {QHostAddress("127.0.0.1")}}};
        };
        form.show();
        appClock().waitUntil([&form] { return !form.Sel_firm->text().isEmpty() || !form.isVisible(); }, 600s);
        end.identified = form.isVisible();
        if (end.identified) {
            if (plan.afterStartUp)
                plan.afterStartUp(form);
            form.FileSave1Execute();
            form.close();
        }
        // Has to stay inside this block, as the settings the tool held go away with the form.
        end.settingsReloadAsSaved = reloadsAsSaved(form.State.opt);
    }
    end.seconds = double(bench.clock.elapsed() - start) / 1000.0;

    for (const auto& m : bench.prompts.messages)
        end.boxes << m.text.section('\n', 0, 0);
    const auto& board = bench.board->state();
    end.modeAfter = board.modeWord;
    end.boardReachable = !bench.board->unplugged() && !bench.board->silent();
    end.updateModeLeft = bench.board->otaListening();
    end.romAfter = board.romVersion;
    end.imageLeft = QFile::exists(QDir(toolFolder(bench)).filePath(QStringLiteral("UOf.bin")));
    end.settingsAfter = readAll(iniPath);
    return end;
}

}  // namespace kf::test
