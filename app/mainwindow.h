#pragma once

#include "appstate.h"
#include "clock.h"
#include "enumcom.h"
#include "identification.h"
#include "logpane.h"
#include "otaupdate.h"
#include "passwords.h"
#include "productionrecord.h"
#include "recordkeeper.h"
#include "recordsender.h"

#include <QDateTime>
#include <QMainWindow>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolBar;
class QToolButton;

namespace kf {

class LogPane;
class TAboutBox;

// Drives the link's receive side.
inline constexpr Millis kTimer1Interval{50};

// The main window: owns the settings and the board state (State), the log
// pane and, through State, the link object; the board and update sequences
// run in it through its TShell side.
class TQS7DLKProgAppForm final : public QMainWindow, public TShell {
    Q_OBJECT
public:
    // executablePath decides where the settings live; secrets may be null
    // (the default passwords, kept in memory only).
    explicit TQS7DLKProgAppForm(const QString& executablePath, SecretStore* secrets = nullptr,
                                QWidget* parent = nullptr);
    ~TQS7DLKProgAppForm() override;

    void setAboutBox(TAboutBox* box);
    // Every log line is also handed to echo (the line mode prints it), a live
    // line to liveEcho while it changes.
    void EchoLog(std::function<void(const QString&)> echo, EchoLogPane::LiveEcho liveEcho = {});
    // What the start found wrong with the settings file or the COM table
    // (not read, defaults used): into the log once, before the board work.
    void LogStartupNotes();

    // When one board's run began, for its line in the production record.
    struct RunStart {
        QDateTime at = QDateTime::currentDateTime();
        uint32_t tick = appClock().tickCount();
        QString romBefore;  // what the identification read
        QUuid runId = QUuid::createUuid();
    };
    // Appends the board's run to the production record (RecordPath): the
    // code is the line mode's exit code for it (a stop by a signal counts as
    // that). A record that cannot be written is a warning in the log; the
    // run's outcome stays what it was; a line the file does not take now is
    // kept and written later (RecordKeeper), which the log and, in the
    // windows, a message say. Returns the run as recorded and where its
    // record stands.
    RunRecord RecordRun(const RunStart& start, int code, RecordState* state = nullptr);
    // Keeps one run however it was put together (a port's process that
    // ended without its own): written now, or kept for later, with the log's
    // warnings.
    RecordState AppendRecord(const RunRecord& run);

    // TShell
    void AddLog(const QString& text, bool force) override;
    void SetStatusText(const QString& text) override;
    void SetWindowEnabled(bool enabled) override { setEnabled(enabled); }
    void SetReceiveTimer(bool on) override;
    QWidget* Window() override { return this; }
    QStatusBar* StatusBar() override;
    LogPane* LogMemo() override { return logPane_.get(); }
    void SetWriteCommandAvailable(bool available) override;
    void ReportPhase(const QString& phase) override;
    void ReportUploadPercent(int percent) override;
    bool OffersWriteAgain() const override { return true; }

    // Event handlers.
    void FormShow();
    void FormCloseQuery();
    void Timer1Timer();
    void FileSave1Execute();
    void FileExit1Execute();
    void HelpAbout1Execute();
    void MnClearClick();
    void N7Click();
    void PasswordSettingsClick();
    void RunOtaUpdate();

    TAppState State;
    // Where the start-up sequence looks for serial ports.
    ComEnumerator Enumerator;
    // What the write command asks of the PC (its network adapters).
    OtaEnvironment Environment;
    // The production record every run appends to ("records.csv" beside the
    // settings file unless --record names another).
    QString RecordPath;
    // Besides the board, the record names the station (the settings'
    // Station unless --station names another) and the board's serial number
    // where the line scans one (empty: not asked).
    QString Station;
    QString BoardSerial;
    // The board's serial was not checked across the line (no server at the scan).
    bool BoardSerialUnchecked = false;
    // Keeps every run's record until it is written (the outbox beside the settings).
    RecordKeeper Keeper{QString()};
    // The headless line mode: the log is where the technician looks.
    bool Headless = false;
    // The line's server ([Record] Database, --record-db); null: records.csv only.
    std::unique_ptr<RecordSender> Sender;
    // Starts sending the record to the line's server; the reason when it cannot.
    QString UseRecordServer(const QString& database);
    // A line controller's view of the run (the line mode's --json).
    std::function<void(const QString& phase)> PhaseEcho;
    std::function<void(int percent)> ProgressEcho;
    // Opens the station window (its folder is above this window's); the
    // menu item is shown only when the program entry gives one.
    void setStationOpener(std::function<void()> open);

    // Controls.
    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolButton2 = nullptr;
    QToolButton* TBExit = nullptr;
    QFrame* Panel4 = nullptr;
    QFrame* Panel5 = nullptr;
    QFrame* Panel6 = nullptr;
    QLabel* StaticText1 = nullptr;
    QLabel* Sel_espota = nullptr;
    QLabel* StaticText2 = nullptr;
    QLabel* Sel_firm = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* MnClear = nullptr;
    std::unique_ptr<ClockTimer> Timer1;

    // Menu items and actions.
    QMenu* File1 = nullptr;
    QAction* FileSaveItem = nullptr;
    QAction* FileExitItem = nullptr;
    QMenu* N2 = nullptr;
    QAction* N7 = nullptr;
    QAction* PasswordItem = nullptr;
    QAction* JoinApItem = nullptr;  // checked: the write joins the board's access point by itself
    QAction* StationItem = nullptr;  // the station window: several boards at once
    QMenu* Help1 = nullptr;
    QAction* HelpAboutItem = nullptr;
    QAction* FileNew1 = nullptr;
    QAction* FileOpen1 = nullptr;
    QAction* FileSave1 = nullptr;
    QAction* FileSaveAs1 = nullptr;
    QAction* FileExit1 = nullptr;
    QAction* EditCut1 = nullptr;
    QAction* EditCopy1 = nullptr;
    QAction* EditPaste1 = nullptr;
    QAction* HelpAbout1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildToolBar();
    void buildPanels();
    void buildMemo();
    void buildActions();
    void buildMenus();
    void ServiceGesture();
    // The texts that name the uploader name the one in use (its file name).
    void ShowUploader();
    QString PortName() const;  // "COM7"
    // Before a write that follows an NG: the board on the port is looked at
    // again (the port opened again first where the cable was pulled).
    IdentifyResult IdentifyForRetry();
    class SequenceScope;


    SecretStore* secrets_;
    std::unique_ptr<LogPane> logPane_;
    TAboutBox* aboutBox_ = nullptr;
    bool shown_ = false;
    int runningSequences_ = 0;  // start-up identification, write command
    bool closePending_ = false;
    // The write command's state, which the button, the menu item and Ctrl+S
    // all follow: off until the board is completely identified, and off
    // again once an upload has started (until a time-out gives it back).
    bool writeCommandAvailable_ = false;
    // The last write ended NG: the next one identifies the board again first.
    bool identifyAgain_ = false;
    QStringList startupNotes_;
    QString romBefore_;  // what the identification read, for the write command's record
};

}  // namespace kf
