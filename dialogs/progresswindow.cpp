#include "progresswindow.h"

#include "clock.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <algorithm>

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
    : dlg_(new TGuage1Dlg(owner)), statusBar_(statusBar), header_(look.header),
      banner_(look.clearStatus ? QString() : look.header)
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

void ProgressWindow::showWaited(std::chrono::milliseconds waited, std::chrono::milliseconds allowed)
{
    using std::chrono::seconds;
    const int limit = int(std::max<int64_t>(1, (allowed.count() + 999) / 1000));
    const int done = int(std::clamp<int64_t>(std::chrono::duration_cast<seconds>(waited).count(), 0, limit));
    const QString count = QStringLiteral("%1 / %2 秒").arg(done).arg(limit);
    if (dlg_) {
        dlg_->Panel2->show();
        dlg_->ProgressBar1->show();
        dlg_->ProgressBar1->setRange(0, limit);
        dlg_->ProgressBar1->setValue(done);
        dlg_->ProgressBar1->setFormat(count);
        dlg_->ProgressBar1->setTextVisible(true);
    }
    if (statusBar_ && !banner_.isEmpty() && statusBar_->currentMessage() == banner_) {
        banner_ = header_ + QStringLiteral("  ") + count;
        statusBar_->showMessage(banner_);
    }
}

ProgressWindow::~ProgressWindow()
{
    if (statusBar_ && !banner_.isEmpty() && statusBar_->currentMessage() == banner_)
        statusBar_->clearMessage();
    if (dlg_) {
        dlg_->close();
        delete dlg_;
    }
}

}  // namespace kf
