#include "mainwindow.h"

#include "aboutbox.h"
#include "closerestore.h"
#include "comtable.h"
#include "exitcodes.h"
#include "firmwareimage.h"
#include "identification.h"
#include "memologpane.h"
#include "otaupdate.h"
#include "passworddlg.h"
#include "productionrecord.h"
#include "prompter.h"
#include "selectespota.h"
#include "settings.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QStatusBar>
#include <QSysInfo>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kf {

// While a sequence drives the board, a close request waits for its end: the
// close releases the link that the sequence is still using.
class TQS7DLKProgAppForm::SequenceScope {
public:
    explicit SequenceScope(TQS7DLKProgAppForm& form) : form_(form) { ++form_.runningSequences_; }
    ~SequenceScope()
    {
        if (--form_.runningSequences_ == 0 && form_.closePending_) {
            form_.closePending_ = false;
            QMetaObject::invokeMethod(&form_, [f = &form_] { f->close(); }, Qt::QueuedConnection);
        }
    }
    SequenceScope(const SequenceScope&) = delete;
    SequenceScope& operator=(const SequenceScope&) = delete;

private:
    TQS7DLKProgAppForm& form_;
};

TQS7DLKProgAppForm::TQS7DLKProgAppForm(const QString& executablePath, SecretStore* secrets, QWidget* parent)
    : QMainWindow(parent), secrets_(secrets)
{
    buildControls();
    logPane_ = std::make_unique<MemoLogPane>(*Memo1);
    Timer1 = appClock().createTimer([this] { Timer1Timer(); });
    // Nothing may be written before the board is identified.
    SetWriteCommandAvailable(false);

    State.ExecutablePath = executablePath;
    State.opt.IniPath = BuildIniPath(executablePath);
    Keeper = RecordKeeper(RecordOutbox::defaultFolder(State.opt.IniPath));
    const QString settingsNote = LoadSettings(State.opt);
    if (!settingsNote.isEmpty())
        startupNotes_ << settingsNote;
    JoinApItem->setChecked(State.opt.fJoinAp != 0);
    ShowUploader();
    Enumerator.settingsFolder = QFileInfo(State.opt.IniPath).absolutePath();
    RecordPath = ProductionRecord::defaultPath(State.opt.IniPath);
    Station = State.opt.Station;
    const QString tableNote = ComTable::load(Enumerator.settingsFolder).loadWarning();
    if (!tableNote.isEmpty())
        startupNotes_ << tableNote;
    const TPasswords passwords = LoadPasswords(secrets_);
    State.FOtaAp.Password = passwords.AccessPoint;
    State.FOtaPassword = passwords.Upload;
    // The timer-resolution request of the Windows build has no counterpart
    // here: the clock's sleeps already keep to the millisecond.
    State.FFirmVersion = QStringLiteral("1050DLK00");
    setWindowTitle(QStringLiteral("I/Fボード ファームウェアアップデート") + QStringLiteral(" for XB-RM31") +
                   QStringLiteral(" (") + State.FFirmVersion + QStringLiteral(")"));
}

TQS7DLKProgAppForm::~TQS7DLKProgAppForm()
{
    // Its worker still hands log lines to this window until it has stopped.
    Sender.reset();
}

void TQS7DLKProgAppForm::AddLog(const QString& text, bool force)
{
    addLogLine(logPane_.get(), State.FVerbose != 0, text, force);
}

void TQS7DLKProgAppForm::SetStatusText(const QString& text)
{
    statusBar()->showMessage(text);
}

void TQS7DLKProgAppForm::SetReceiveTimer(bool on)
{
    if (on)
        Timer1->start(kTimer1Interval);
    else
        Timer1->stop();
}

QStatusBar* TQS7DLKProgAppForm::StatusBar()
{
    return statusBar();
}

void TQS7DLKProgAppForm::SetWriteCommandAvailable(bool available)
{
    writeCommandAvailable_ = available;
    ToolButton2->setEnabled(available);
    FileSaveItem->setVisible(available);
    FileSaveItem->setEnabled(available);
    // The short-cut and the second menu action must not outlive the button.
    FileSave1->setEnabled(available);
    FileSaveAs1->setEnabled(available);
}

void TQS7DLKProgAppForm::EchoLog(std::function<void(const QString&)> echo, EchoLogPane::LiveEcho liveEcho)
{
    logPane_ = std::make_unique<EchoLogPane>(std::move(logPane_), std::move(echo), std::move(liveEcho));
}

void TQS7DLKProgAppForm::LogStartupNotes()
{
    for (const QString& note : std::exchange(startupNotes_, {}))
        AddLog(note, true);
}

void TQS7DLKProgAppForm::ReportPhase(const QString& phase)
{
    if (PhaseEcho)
        PhaseEcho(phase);
}

void TQS7DLKProgAppForm::ReportUploadPercent(int percent)
{
    if (ProgressEcho)
        ProgressEcho(percent);
}

RunRecord TQS7DLKProgAppForm::RecordRun(const RunStart& start, int code, RecordState* state)
{
    RunRecord run;
    run.started = start.at;
    run.pcName = QSysInfo::machineHostName();
    run.comPort = QStringLiteral("COM") + QString::number(State.opt.ComPort);
    run.modelName = State.FModelName;
    run.targetId = targetIdText(State.FTargetId);
    run.romBefore = start.romBefore;
    run.romAfter = State.FRomVersionAfter;
    run.outcomeCode = runStopSignal() != 0 ? kExitSignalBase + runStopSignal() : code;
    run.cause = State.FCauseLine;
    run.seconds = ticksSince(start.tick, State.FResultTick.value_or(appClock().tickCount())) / 1000.0;
    run.station = Station;
    run.serial = BoardSerial;
    run.imageSha256 = State.FImageSha256;
    run.runId = start.runId;
    run.serialUnchecked = BoardSerialUnchecked;
    if (State.FStartRefused)
        return run;
    const RecordState kept = AppendRecord(run);
    // In the windows the technician looks at the screen, not the log.
    if (!kept.fileWritten && !Headless)
        prompter().message({this,
                            QStringLiteral("記録ファイルに書き込めませんでした。この記録は保留し、次の記録のときに書き込みます。\n\n") +
                                RecordPath,
                            QStringLiteral("記録"), MsgIcon::Warning, MsgButtons::Ok});
    if (state)
        *state = kept;
    return run;
}

RecordState TQS7DLKProgAppForm::AppendRecord(const RunRecord& run)
{
    const RecordState kept = Keeper.keep(RecordPath, run);
    for (const QString& warning : kept.warnings)
        AddLog(warning, true);
    return kept;
}

QString TQS7DLKProgAppForm::UseRecordServer(const QString& database)
{
    QString problem;
    Sender = RecordSender::start(database, Keeper.outbox().folder(), [this](const QString& line) { AddLog(line, true); },
                                 problem);
    if (!Sender)
        return QStringLiteral("サーバーへの記録を使えません: ") + problem;
    Keeper.useServer([this] { Sender->rowWaiting(); });
    return QString();
}

void TQS7DLKProgAppForm::setAboutBox(TAboutBox* box)
{
    aboutBox_ = box;
    if (aboutBox_)
        aboutBox_->setServiceSwitch([this] { ServiceGesture(); });
}

void TQS7DLKProgAppForm::ServiceGesture()
{
    State.FVerbose = 1;
    if (State.TComXDlg) {
        State.TComXDlg->FLogEnabled = 1;
        State.TComXDlg->FRxDump = 1;
    }
}

void TQS7DLKProgAppForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Once, when the program shows the window; not when the user restores it.
    if (event->spontaneous() || shown_)
        return;
    shown_ = true;
    if (qEnvironmentVariableIsSet("KF_STARTUP_PROBE")) {
        // The start-up benchmark's probe: when the window first shows, before
        // any board traffic, print the monotonic time and leave at once.
        std::printf("first show at %lld ns\n",
                    static_cast<long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::fflush(stdout);
        std::_Exit(0);
    }
    // Queued, so the window is on the screen while the sequence runs.
    QMetaObject::invokeMethod(this, &TQS7DLKProgAppForm::FormShow, Qt::QueuedConnection);
}

void TQS7DLKProgAppForm::FormShow()
{
    IdentifyResult result;
    LogStartupNotes();
    RunStart start;
    {
        SequenceScope running(*this);
        result = IdentifyBoard(State, *this, Enumerator);
    }
    romBefore_ = start.romBefore = State.FRomVersion;
    if (result != IdentifyResult::Identified) {
        RecordRun(start, kExitIdentifyBase + int(result));
        close();
        return;
    }
    Sel_espota->setText(State.opt.App_ESPOta);
    ShowUploader();
    Sel_firm->setText(QStringLiteral("Ver : ") + State.FFirmVersion);
    SetWriteCommandAvailable(true);
}

void TQS7DLKProgAppForm::ShowUploader()
{
    const QString name = uploaderFileName(State.opt.App_ESPOta);
    StaticText1->setText(QStringLiteral("実行ファイル(") + name + QLatin1Char(')'));
    N7->setStatusTip(name + QStringLiteral("の再設定"));
    N7->setToolTip(name + QStringLiteral("の再設定"));
}

QString TQS7DLKProgAppForm::PortName() const
{
    return QStringLiteral("COM") + QString::number(State.opt.ComPort);
}

void TQS7DLKProgAppForm::Timer1Timer()
{
    ServeReceive(State);
}

void TQS7DLKProgAppForm::FileSave1Execute()
{
    // The identification's waits keep the event loop running, so a queued
    // click or short-cut can arrive while it (or a write) still runs.
    if (!writeCommandAvailable_ || runningSequences_ > 0)
        return;
    // Re-enabled on every way out of the sequence.
    struct Reenable {
        QWidget* w;
        ~Reenable() { w->setEnabled(true); }
    } reenable{this};
    setEnabled(false);
    RunOtaUpdate();
}

IdentifyResult TQS7DLKProgAppForm::IdentifyForRetry()
{
    AddLog(QStringLiteral("I/Fボードを再確認します（") + PortName() + QStringLiteral("）。"), true);
    TTComXDlg& link = *State.TComXDlg;
    // A pull while the window waited shows only once the line is looked at.
    appClock().pumpEvents(Millis(0));
    // Pulled during the last write or since: the cable may be back, under
    // the same COM number. Once more where the line goes while the board is
    // looked at (the pull noticed only then).
    for (bool reopened = false;;) {
        if (link.LinkLost()) {
            if (!link.ReopenLostLine()) {
                showMessage(this,
                            PortName() + QStringLiteral(" のI/Fボードに接続し直せませんでした。\n\n"
                                                        "ケーブルとI/Fボードの電源を確認してから、ソフトを再起動してください。"),
                            QString(), MsgIcon::Error);
                return IdentifyResult::BoardNotFound;
            }
            reopened = true;
            AddLog(PortName() + QStringLiteral(" を開き直しました。"), true);
        }
        const IdentifyResult again = IdentifyBoardAgain(State, *this);
        if (again == IdentifyResult::Identified || reopened || !link.LinkLost())
            return again;
    }
}

void TQS7DLKProgAppForm::RunOtaUpdate()
{
    // Only a completely identified board can be written.
    if (!writeCommandAvailable_ || !State.TComXDlg)
        return;
    SequenceScope running(*this);
    RunStart start;
    if (identifyAgain_) {
        const IdentifyResult again = IdentifyForRetry();
        romBefore_ = State.FRomVersion;
        if (again != IdentifyResult::Identified) {
            start.romBefore = romBefore_;
            RecordRun(start, kExitIdentifyBase + int(again));
            // Each refusal said what to do, and none of it is to press the
            // button again: the board is not one this tool writes, or the
            // box said to restart.
            SetWriteCommandAvailable(false);
            return;
        }
        identifyAgain_ = false;
    }
    start.romBefore = romBefore_;
    const auto outcome = kf::RunOtaUpdate(State, *this, Environment);
    RecordRun(start, outcome ? int(*outcome) : kExitNotStarted);
    // After an NG the write is offered again, as the result window said; it
    // first makes sure the board on the port is still the one identified,
    // back in its USB mode (the port opened again after a pull).
    if (outcome && *outcome != OtaOutcome::Written) {
        identifyAgain_ = State.FWriteOfferedAgain;
        SetWriteCommandAvailable(State.FWriteOfferedAgain);
    }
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

void TQS7DLKProgAppForm::N7Click()
{
    SelectEspotaPath(this, State.opt.App_ESPOta, false);
    Sel_espota->setText(State.opt.App_ESPOta);
    ShowUploader();
}

void TQS7DLKProgAppForm::setStationOpener(std::function<void()> open)
{
    StationItem->disconnect(this);
    StationItem->setVisible(bool(open));
    if (open)
        connect(StationItem, &QAction::triggered, this, std::move(open));
}

void TQS7DLKProgAppForm::PasswordSettingsClick()
{
    TPasswordDlg dlg({State.FOtaAp.Password, State.FOtaPassword}, this);
    if (prompter().exec(dlg) != QDialog::Accepted)
        return;
    const TPasswords p = dlg.passwords();
    State.FOtaAp.Password = p.AccessPoint;
    State.FOtaPassword = p.Upload;
    if (!StorePasswords(secrets_, p))
        showMessage(this,
                    QStringLiteral("パスワードを保存できませんでした。\n\n変更はこのプログラムを終了するまで有効です。"),
                    QStringLiteral("パスワード設定"), MsgIcon::Warning);
}

namespace {
TOptionSettings settingsToKeep(const TAppState& state)
{
    TOptionSettings kept = state.opt;
    if (const auto& choice = state.FPortChoiceKept) {
        kept.ComPort = choice->ComPort;
        kept.ComSpeed = choice->ComSpeed;
        kept.Parity = choice->Parity;
    }
    return kept;
}
}  // namespace

void TQS7DLKProgAppForm::FormCloseQuery()
{
    // Also when a signal stopped the run: the close's own waits keep their bounds.
    ClosingWaits closing;
    if (!State.FStartRefused)
        SaveSettings(settingsToKeep(State), State.FFullConfig);
    RestoreBoardAtClose(State, *this);
    // An image left by a run that was stopped (or killed) goes too.
    QFile::remove(QDir(imageFolder(State.opt.binPath_Mode, State.opt.IniPath)).filePath(kImageFileName));
    if (State.TComXDlg) {
        State.TComXDlg->SaveComDebug();
        Timer1->stop();
        State.TComXDlg.reset();
    }
}

void TQS7DLKProgAppForm::closeEvent(QCloseEvent* event)
{
    if (runningSequences_ > 0) {
        closePending_ = true;
        event->ignore();
        return;
    }
    FormCloseQuery();
    event->accept();  // closing is always allowed
}

}  // namespace kf
