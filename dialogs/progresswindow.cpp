#include "progresswindow.h"

#include "clock.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

namespace kf {

namespace {
const QString kWaitCaption = QStringLiteral("しばらくお待ちください");

void handlePendingEvents()
{
    appClock().pumpEvents(Millis(0));
}
}  // namespace

ProgressSpec ProgressSpec::checkDlk()
{
    return {QStringLiteral("------- Check DLK ----------"), true, false, {}};
}

ProgressSpec ProgressSpec::wifiConnection()
{
    return {QStringLiteral("------- Check WiFi AP Connection ----------"), false, false, {}};
}

ProgressSpec ProgressSpec::otaUpload()
{
    return {QStringLiteral("------- WiFi OTA Mode ----------"), false, true, QStringLiteral("書き込み中")};
}

ProgressWindow::ProgressWindow(QWidget* owner, QStatusBar* statusBar, const ProgressSpec& look)
    : dlg_(new TGuage1Dlg(owner))
{
    Guage1Dlg = dlg_;
    TGuage1Dlg& d = *dlg_;
    d.Button1->hide();
    d.Panel2->setVisible(look.showBar);
    d.ProgressBar1->setVisible(look.showBar);
    if (look.showBar)
        d.setMarquee();
    d.setWindowTitle(kWaitCaption);
    d.Label1->setText(look.header);
    if (statusBar)
        statusBar->showMessage(look.clearStatus ? QString() : look.header);
    handlePendingEvents();
    if (!look.writingText.isEmpty())
        d.showWritingText(look.writingText);
    d.show();
    d.raise();
    d.activateWindow();
    handlePendingEvents();
}

ProgressWindow::~ProgressWindow()
{
    if (dlg_) {
        dlg_->close();
        delete dlg_;
    }
}

}  // namespace kf
