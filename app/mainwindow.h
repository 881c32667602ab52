#pragma once

#include "clock.h"
#include "passwords.h"
#include "settings.h"

#include <QMainWindow>
#include <chrono>
#include <cstdint>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace kf {

class LogPane;
class TAboutBox;
class TTComXDlg;

// The board's Wi-Fi access point and over-the-air end point.
struct TOtaAccessPoint {
    QString Ssid;
    QString Password;
    uint16_t Port = 0;
    uint32_t IpAddr = 0;  // most significant byte = first number of the dotted form
};

// Drives the link's receive side.
inline constexpr Millis kTimer1Interval{50};

// The main window: owns every setting (the [Option] fields it inherits), the
// board state the other layers share, the log pane and the link object.
class TQS7DLKProgAppForm final : public QMainWindow, public TOptionSettings {
    Q_OBJECT
public:
    // executablePath decides where the settings live; secrets may be null
    // (the default passwords, kept in memory only).
    explicit TQS7DLKProgAppForm(const QString& executablePath, SecretStore* secrets = nullptr,
                                QWidget* parent = nullptr);
    ~TQS7DLKProgAppForm() override;

    void AddLog(const QString& text, int force);
    void setAboutBox(TAboutBox* box);

    // Event handlers.
    void FormCloseQuery();
    void Timer1Timer();
    void FileSave1Execute();
    void FileExit1Execute();
    void HelpAbout1Execute();
    void MnClearClick();
    void PasswordSettingsClick();
    void RunOtaUpdate();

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
    QStatusBar* StatusBar = nullptr;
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

    // Shared state.
    TOtaAccessPoint FOtaAp;
    QString FOtaPassword;
    int FVerbose = 0;
    int FFullConfig = 1;
    int fUseUsbOta = 0;
    QString FFirmVersion;
    QString FRomVersion;
    QString FModelName;
    bool FEspotaOk = false;

    // The link object: made by board discovery, released at close.
    std::unique_ptr<TTComXDlg> TComXDlg;

    LogPane* logPane() const { return logPane_.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildToolBar();
    void buildPanels();
    void buildMemo();
    void buildActions();
    void buildMenus();
    void ServiceGesture();

    SecretStore* secrets_;
    std::unique_ptr<LogPane> logPane_;
    TAboutBox* aboutBox_ = nullptr;
};

}  // namespace kf
