#pragma once

#include "boardtypes.h"
#include "comxdlg.h"
#include "optionsettings.h"

#include <QString>
#include <memory>
#include <optional>

class QStatusBar;
class QWidget;

namespace kf {

// The port, speed and parity chosen in the COM port window.
struct TPortChoice {
    int ComPort = 1;
    int ComSpeed = 0;
    int Parity = 0;
};

// The state the main window owns and the board and update sequences share.
struct TAppState {
    TOptionSettings opt;             // every [Option] key
    QString ExecutablePath;          // the program's own full path
    TOtaAccessPoint FOtaAp;
    QString FOtaPassword;            // the uploader's password
    TCPIPPARAM FBoardParam;
    QString FFirmVersion = QStringLiteral("1050DLK00");
    QString FRomVersion;
    QString FModelName;
    int fUseUsbOta = 0;
    // Set when no board answered on the port chosen this run: the settings
    // keep these values (the port they held before) instead of that port,
    // so the next start does not offer a port without a board. The run
    // itself goes on naming the port it tried.
    std::optional<TPortChoice> FPortChoiceKept;
    // opt.OldDousaMode was read from this board (or chosen by the USB-mode
    // rescue): only such a mode is ever written back.
    bool FOldModeKnown = false;
    // ... and read from it, not chosen: a USB-mode rescue after such a read
    // gives this mode back rather than leaving the board in USB mode.
    bool FOldModeRead = false;
    std::optional<uint16_t> FTargetId;  // read from the board (identification)
    bool FModeRecorded = false;        // this run's mode record is on disk (moderecord.h)
    QString FModeRecordRun;            // ... marked so, among the records of its port
    // The start found this board in USB mode and kept a record of its port
    // only because the board's target ID could not be read: once it is read,
    // that record's mode is the one to give back.
    bool FRecordAwaitsTargetId = false;
    // The start was refused before anything was chosen or touched (the
    // program's path): nothing of it is written, neither the settings nor a
    // record line with a port nobody chose.
    bool FStartRefused = false;
    // The write gave the board its mode back (and restarted it): the close
    // does not send it again into the board's restart silence.
    bool FModeRestored = false;
    bool FEspotaOk = false;
    uint32_t FUpdateWatch = 0;            // tick at which the current update run started
    // What the last update run found, for the production record: the cause
    // line it logged (empty: none) and the version read back after the write
    // (empty: not read).
    QString FCauseLine;
    QString FRomVersionAfter;
    // When the last update run had its result (before the window that shows
    // it): the record's duration ends there.
    std::optional<uint32_t> FResultTick;
    QString FImageSha256;  // of the image the last update run handed to the uploader (empty: none)
    // The board turned out to be one this tool cannot write (another firmware
    // family, another model): no write can succeed on it, none is offered.
    bool FBoardUnsupported = false;
    // The last update run ended NG and its shell offers the write again
    // (TShell::OffersWriteAgain): the result and the log said so.
    bool FWriteOfferedAgain = false;
    int FVerbose = 0;
    // --join-ap: this run joins the board's access point by itself, whatever
    // the settings say (a choice of the command line, never saved).
    bool FJoinAp = false;
    // Nobody is there to join by hand (--join-ap with --yes): a failed join
    // ends the board's run with its cause instead of asking.
    bool FJoinApUnattended = false;
    // Every question is answered Yes by rule (--yes): nobody sees the board,
    // so no step that is for a person who does (the USB-mode rescue of a
    // board whose mode was never read) is taken.
    bool FUnattended = false;
    // --ports: a folder of this port's own ("COM52") inside the image's
    // usual one, so that no other port's run deletes this run's image.
    QString FImageSubfolder;
    int FFullConfig = 1;
    std::unique_ptr<TTComXDlg> TComXDlg;  // the link, from discovery until close
};

// What the sequences ask of the window they run in. The main window is one;
// the headless line mode is another.
class TShell {
public:
    virtual ~TShell() = default;
    virtual void AddLog(const QString& text, bool force) = 0;
    virtual void SetStatusText(const QString& text) = 0;
    virtual void SetWindowEnabled(bool enabled) = 0;
    virtual void SetReceiveTimer(bool on) = 0;
    virtual QWidget* Window() = 0;        // owner of boxes and windows; may be null
    virtual QStatusBar* StatusBar() = 0;  // may be null
    virtual LogPane* LogMemo() = 0;       // the log pane the link and the tool runner write to
    // The write command's button and menu item.
    virtual void SetWriteCommandAvailable(bool available) = 0;
    // Where the run stands, for a line controller following it (the line
    // mode's --json); the window shows this in its own way already. `phase`
    // is one of the names docs/production.md lists.
    virtual void ReportPhase(const QString& phase) { Q_UNUSED(phase); }
    // The upload's percentage, a few times a second at most.
    virtual void ReportUploadPercent(int percent) { Q_UNUSED(percent); }
    // After an NG the write can be started again in this shell (the window's
    // button) without a restart: what the technician is told to do next
    // depends on it.
    virtual bool OffersWriteAgain() const { return false; }
};

}  // namespace kf

namespace kf {

// One pass of the receive timer: the link's received bytes are assembled
// and dispatched while a link exists and its channel can deliver.
inline void ServeReceive(TAppState& state)
{
    TTComXDlg* link = state.TComXDlg.get();
    if (link && (link->FTransport != TTComXDlg::kTransportSerial || link->IsLinkOpen()))
        link->ProcessReceived();
}

}  // namespace kf
