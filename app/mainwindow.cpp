#include "mainwindow.h"

#include "aboutbox.h"
#include "comxdlg.h"
#include "logpane.h"
#include "passworddlg.h"
#include "prompter.h"

#include <QCloseEvent>
#include <QPlainTextEdit>

namespace kf {

TQS7DLKProgAppForm::TQS7DLKProgAppForm(const QString& executablePath, SecretStore* secrets, QWidget* parent)
    : QMainWindow(parent), secrets_(secrets)
{
    buildControls();
    logPane_ = std::make_unique<MemoLogPane>(*Memo1);
    Timer1 = appClock().createTimer([this] { Timer1Timer(); });

    IniPath = BuildIniPath(executablePath);
    LoadSettings(*this);
    const TPasswords passwords = LoadPasswords(secrets_);
    FOtaAp.Password = passwords.AccessPoint;
    FOtaPassword = passwords.Upload;
    // The timer-resolution request of the Windows build has no counterpart
    // here: the clock's sleeps already keep to the millisecond.
    FFirmVersion = QStringLiteral("1050DLK00");
    setWindowTitle(QStringLiteral("I/Fボード ファームウェアアップデート") + QStringLiteral(" for XB-RM31") +
                   QStringLiteral(" (") + FFirmVersion + QStringLiteral(")"));
}

TQS7DLKProgAppForm::~TQS7DLKProgAppForm() = default;

void TQS7DLKProgAppForm::AddLog(const QString& text, int force)
{
    addLogLine(logPane_.get(), FVerbose != 0, text, force != 0);
}

void TQS7DLKProgAppForm::setAboutBox(TAboutBox* box)
{
    aboutBox_ = box;
    if (aboutBox_)
        aboutBox_->setServiceSwitch([this] { ServiceGesture(); });
}

void TQS7DLKProgAppForm::ServiceGesture()
{
    FVerbose = 1;
    if (TComXDlg) {
        TComXDlg->FLogEnabled = 1;
        TComXDlg->FRxDump = 1;
    }
}

void TQS7DLKProgAppForm::Timer1Timer()
{
    if (TComXDlg && (TComXDlg->FTransport != 0 || TComXDlg->IsLinkOpen()))
        TComXDlg->ProcessReceived();
}

void TQS7DLKProgAppForm::FileSave1Execute()
{
    // Re-enabled on every way out of the sequence.
    struct Reenable {
        QWidget* w;
        ~Reenable() { w->setEnabled(true); }
    } reenable{this};
    setEnabled(false);
    RunOtaUpdate();
}

void TQS7DLKProgAppForm::RunOtaUpdate()
{
}

void TQS7DLKProgAppForm::FileExit1Execute()
{
    close();
}

void TQS7DLKProgAppForm::HelpAbout1Execute()
{
    if (aboutBox_)
        prompter().exec(*aboutBox_);
}

void TQS7DLKProgAppForm::MnClearClick()
{
    Memo1->clear();
}

void TQS7DLKProgAppForm::PasswordSettingsClick()
{
    TPasswordDlg dlg({FOtaAp.Password, FOtaPassword}, this);
    if (prompter().exec(dlg) != QDialog::Accepted)
        return;
    const TPasswords p = dlg.passwords();
    FOtaAp.Password = p.AccessPoint;
    FOtaPassword = p.Upload;
    if (!StorePasswords(secrets_, p))
        showMessage(this,
                    QStringLiteral("パスワードを保存できませんでした。\n\n変更はこのプログラムを終了するまで有効です。"),
                    QStringLiteral("パスワード設定"), MsgIcon::Warning);
}

void TQS7DLKProgAppForm::FormCloseQuery()
{
    SaveSettings(*this, FFullConfig);
    if (TComXDlg) {
        TComXDlg->SaveComDebug();
        Timer1->stop();
        TComXDlg.reset();
    }
}

void TQS7DLKProgAppForm::closeEvent(QCloseEvent* event)
{
    FormCloseQuery();
    event->accept();  // closing is always allowed
}

}  // namespace kf
