#pragma once

#include "portlines.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

namespace kf {

class ClockTimer;
class RadioGroup;

// The modal window in which the user picks the serial port and speed. It
// lists the ports with their descriptions and keeps the list current while
// it is open; its caller configures it, reads the choice and destroys it.
class TOpenCom1Dlg final : public QDialog {
    Q_OBJECT
public:
    TOpenCom1Dlg(QWidget* owner, PortLines ports);
    ~TOpenCom1Dlg() override;

    void LBComPortClick();
    void Button1Click();
    // Refills LBComPort from a fresh enumeration. A port still present stays
    // selected; when the selected port is gone, nothing is selected and
    // STComPort is emptied, so Open cannot take another port than the one
    // shown. Open is enabled only while a port is selected.
    void RefreshPortList();

    // The port the settings name ("COM7"): when it appears while the window
    // is open it is selected, unless the user has picked a line.
    QString PreferredPort;

    QFrame* Panel1;
    QLabel* Label1;
    QLabel* STComPort;
    QListWidget* LBComPort;
    RadioGroup* RGComSpeed;
    RadioGroup* RGParity;
    QPushButton* Button1;
    RadioGroup* SelModel;
    QCheckBox* CBAutoCheck;
    QCheckBox* CBSelectPortCheck;
    QCheckBox* CBNoVerCheck;
    QCheckBox* CB_FESP32;
    QCheckBox* USE_USBOTA;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    // Over the empty list: no port was found, and what to check.
    QLabel* LNoPort;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QStringList enumerateLines() const;
    void fillList(const QStringList& lines);
    void checkDevices();

    void showWhetherEmpty();

    PortLines ports_;
    bool userPicked_ = false;  // a line was clicked
    std::unique_ptr<DeviceWatch> deviceWatch_;  // while shown, where the system gives notice
    std::unique_ptr<ClockTimer> devicePoll_;    // while shown, where it does not
};

}  // namespace kf
