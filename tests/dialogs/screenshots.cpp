// Draws every window of the dialogs layer, filled as its caller fills it,
// into PNG files: dialogs_screenshots <folder>. Run it with a real display
// (xvfb-run) so that the fonts are those a user sees.
#include "clock.h"
#include "enumcom.h"
#include "msgdlg1.h"
#include "opencom1.h"
#include "progresswindow.h"
#include "prompter.h"
#include "radiogroup.h"
#include "result1.h"
#include "selectespota.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Set once in main before the first picture, then read by save() for each file.
QString g_folder;

void save(QWidget& w, const QString& name)
{
    w.show();
    // The picture is taken only after the window has been shown and given time to settle. grab()
    // renders the widget itself, so other windows on the screen do not get into it.
    kf::appClock().sleep(kf::Millis(300));
    w.grab().save(QDir(g_folder).filePath(name + ".png"));
}

// Shows each modal window long enough to draw it, then cancels it.
class ShotPrompter final : public kf::Prompter {
public:
    // Yes agrees to whatever is asked, so a "stop?" question would end the path window's loop
    // instead of bringing the window back.
    kf::MsgAnswer message(const kf::MessageRequest&) override { return kf::MsgAnswer::Yes; }
    // Does not enter the dialog's own event loop, so nothing waits for a user. The Rejected result
    // makes the caller give up after one picture.
    int exec(QDialog& dialog) override
    {
        save(dialog, name);
        return QDialog::Rejected;
    }
    void beep() override {}
    // File name for the next dialog. It must be set before the call that opens it, and a second
    // dialog under the same name would overwrite the first picture.
    QString name;
};

void progressShots()
{
    const struct {
        const char* name;
        kf::ProgressSpec look;
    } waits[] = {{"guage1_checkdlk", kf::ProgressSpec::checkDlk()},
                 {"guage1_wifi", kf::ProgressSpec::wifiConnection()},
                 {"guage1_upload", kf::ProgressSpec::otaUpload()}};
    for (const auto& w : waits) {
        // A new window for each look, so no text carries over from the previous one. It must live
        // until save() has drawn it.
        kf::ProgressWindow wait(nullptr, nullptr, w.look);
        if (!w.look.waitingFor.isEmpty())
            wait.showWaited(std::chrono::seconds(2), std::chrono::seconds(15));
        // The texts in the spec decide what is filled in: a look gets a waiting time, a writing
        // progress, both or neither. The sample figures agree with each other: 710 of 1,579 KB is
        // 45%.
        if (!w.look.writingText.isEmpty()) {
            kf::Guage1Dlg->setDots(QStringLiteral("・・・"));
            kf::Guage1Dlg->setProgressText(QStringLiteral("45%  710 / 1,579 KB  残り 12 秒"));
        }
        save(wait.window(), w.name);
    }
}

void messageShot()
{
    kf::TMsg1Dlg dlg(nullptr);
    dlg.setWindowTitle(QStringLiteral("OTA経由のアップデート開始"));
    dlg.lMessage1->setText(QStringLiteral("パソコンを以下のWi-Fiアクセスポイント\nに接続してください。"));
    dlg.lMessage2->setText(QStringLiteral("接続完了後OKを押してください。\n書き込みが開始されます。"));
    dlg.Memo1->appendPlainText(QStringLiteral("SSID      : XB-RM31_0123AB"));
    dlg.Memo1->appendPlainText(QStringLiteral("Password  : 12345678"));
    save(dlg, QStringLiteral("msgdlg1"));
}

void resultShots()
{
    const struct {
        const char* name;
        bool ok;
        const char* text;
    } results[] = {
        {"result1_ok", true, "\nファームウェア書き込みが正常に完了しました。"},
        {"result1_ng", false, "\nファームウェア書き込みを中止しました。\n\nソフトを再起動し、もう一度書き込みを行ってください。"},
        {"result1_ng_never_joined", false,
         "\nファームウェア書き込みを中止しました。\n\nPCがI/Fボードのアクセスポイント「XB-RM31-OTA」に接続されませんでした。\n"
         "「書き込み開始」を押し、案内が出たらPCのWi-Fiを「XB-RM31-OTA」に接続してからOKを押してください。"},
    };
    for (const auto& r : results) {
        kf::TResultDlg dlg(nullptr);
        dlg.setWindowTitle(QStringLiteral("書き込み結果"));
        dlg.setVerdict(r.ok);
        // The texts hold Japanese and are read as UTF-8. The names are plain ASCII, for which
        // Latin-1 is enough.
        dlg.setExplanation(QString::fromUtf8(r.text));
        save(dlg, QString::fromLatin1(r.name));
    }
}

void portShot()
{
    // A throw-away settings folder keeps the COM numbers given here out of the user's own table.
    QTemporaryDir settings;
    // One of the devices has no description, so the picture shows both forms of a list line.
    const kf::ComEnumerator fake{settings.path(), [] {
                                     return std::vector<kf::SerialDevice>{
                                         {"/dev/ttyUSB0", "FT232R USB UART"}, {"/dev/ttyS0", ""},
                                         {"/dev/ttyACM0", "CP2102N USB to UART Bridge Controller"}};
                                 }};
    kf::TOpenCom1Dlg dlg(nullptr, kf::portWindowLines(fake));
    dlg.setWindowTitle(QStringLiteral("シリアルポートのオープン"));
    dlg.CB_FESP32->setChecked(true);
    dlg.CB_FESP32->hide();
    dlg.CBNoVerCheck->setEnabled(false);
    dlg.RGParity->setEnabled(false);
    dlg.SelModel->hide();
    dlg.RefreshPortList();
    // Has to follow RefreshPortList, since there are no rows to select before the list is filled.
    dlg.LBComPort->setCurrentRow(1);
    // Counted from 0, so 4 is the fifth speed, 115.2kbps.
    dlg.RGComSpeed->setItemIndex(4);
    dlg.RGParity->setItemIndex(0);
    save(dlg, QStringLiteral("opencom1"));

    // The same dialog is used again, so the selection and the settings made above also appear in
    // this picture.
    dlg.SelModel->show();
    dlg.CB_FESP32->show();
    for (QCheckBox* box : {dlg.CBAutoCheck, dlg.CBSelectPortCheck, dlg.CBNoVerCheck, dlg.USE_USBOTA})
        box->show();
    dlg.Button1->show();
    save(dlg, QStringLiteral("opencom1_all_controls"));

    const kf::ComEnumerator none{settings.path(), [] { return std::vector<kf::SerialDevice>{}; }};
    kf::TOpenCom1Dlg empty(nullptr, kf::portWindowLines(none));
    empty.setWindowTitle(QStringLiteral("シリアルポートのオープン"));
    empty.CB_FESP32->hide();
    empty.SelModel->hide();
    empty.RGParity->setEnabled(false);
    empty.RGComSpeed->setItemIndex(4);
    // The list is not filled by hand here; showing the window is enough to bring up the note that
    // no port was found.
    empty.show();
    save(empty, QStringLiteral("opencom1_no_port"));
}

void pathShot()
{
    ShotPrompter shots;
    shots.name = QStringLiteral("input1");
    // Declared after the prompter it points to, so it is destroyed first and the prompter is never
    // left installed after its end.
    kf::PrompterOverride use(shots);
    QString path = QStringLiteral("/home/user/tools/espota.py");
    // With false, a cancelled window ends the call without a question, so exactly one picture is
    // drawn.
    kf::SelectEspotaPath(nullptr, path, false);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    g_folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // Saving a picture does not create folders, so the target must exist before the first shot.
    QDir().mkpath(g_folder);
    progressShots();
    messageShot();
    resultShots();
    portShot();
    pathShot();
    return 0;
}
