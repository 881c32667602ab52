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

// Whole seconds, rounded up: a wait shows "0" only once its time is out.
int upToSeconds(std::chrono::milliseconds ms)
{
    // 1 ms gives (1 + 999) / 1000 = 1 and 1001 ms gives 2; an overrun, where ms is negative, is
    // held at 0.
    return int(std::max<int64_t>(0, (ms.count() + 999) / 1000));
}
}  // namespace

ProgressSpec ProgressSpec::checkDlk()
{
    return {QStringLiteral("------- Check DLK ----------"), true, false, {}};
}

ProgressSpec ProgressSpec::wifiConnection()
{
    return {QStringLiteral("------- Check WiFi AP Connection ----------"), false, false, {},
            QStringLiteral("PCのWi-Fi接続を待っています")};
}

ProgressSpec ProgressSpec::otaUpload()
{
    return {QStringLiteral("------- WiFi OTA Mode ----------"), false, true, QStringLiteral("書き込み中")};
}

ProgressSpec ProgressSpec::reportWait()
{
    return {QStringLiteral("I/Fボードの書き込み結果を待っています"), false, false, {}};
}

ProgressWindow::ProgressWindow(QWidget* owner, QStatusBar* statusBar, const ProgressSpec& look)
    : dlg_(new TGuage1Dlg(owner)), statusBar_(statusBar)
{
    Guage1Dlg = dlg_;
    TGuage1Dlg& d = *dlg_;
    d.Button1->hide();
    d.setWindowTitle(kWaitCaption);
    enterPhase(look);
    d.show();
    d.raise();
    d.activateWindow();
    handlePendingEvents();
}

void ProgressWindow::enterPhase(const ProgressSpec& look)
{
    header_ = look.header;
    waitingFor_ = look.waitingFor;
    banner_ = look.clearStatus ? QString() : look.header;
    if (dlg_) {
        TGuage1Dlg& d = *dlg_;
        d.Panel2->setVisible(look.showBar);
        d.ProgressBar1->setVisible(look.showBar);
        if (look.showBar)
            d.setMarquee();
        d.Label1->setText(look.header);
        d.CT->hide();
        d.dot->hide();
        d.ProgressText->hide();
    }
    if (statusBar_)
        statusBar_->showMessage(banner_);
    handlePendingEvents();
    if (dlg_ && !look.writingText.isEmpty())
        dlg_->showWritingText(look.writingText);
}

void ProgressWindow::showWaited(std::chrono::milliseconds waited, std::chrono::milliseconds allowed)
{
    using std::chrono::seconds;
    const int limit = std::max(1, upToSeconds(allowed));
    const int done = int(std::clamp<int64_t>(std::chrono::duration_cast<seconds>(waited).count(), 0, limit));
    showBar(limit, done, QStringLiteral("%1 / %2 秒").arg(done).arg(limit));
    if (dlg_ && !waitingFor_.isEmpty())
        dlg_->setProgressText(waitingFor_ + QStringLiteral("（残り %1 秒）").arg(upToSeconds(allowed - waited)));
}

void ProgressWindow::showTimeLeft(std::chrono::milliseconds left, std::chrono::milliseconds allowed)
{
    const int limit = std::max(1, upToSeconds(allowed));
    // Rounded up, unlike the time waited: 44.2 s left of 60 s reads 45 and fills the bar to 15.
    const int remaining = std::min(limit, upToSeconds(left));
    showBar(limit, limit - remaining, QStringLiteral("残り %1 秒").arg(remaining));
}

void ProgressWindow::showBar(int limit, int done, const QString& count)
{
    if (dlg_) {
        dlg_->Panel2->show();
        dlg_->ProgressBar1->show();
        dlg_->ProgressBar1->setRange(0, limit);
        dlg_->ProgressBar1->setValue(done);
        dlg_->ProgressBar1->setFormat(count);
        dlg_->ProgressBar1->setTextVisible(true);
    }
    // A message that someone else has put in the status bar meanwhile differs from banner_ and is
    // left standing. The new banner is built from header_, not from the old banner, so counts do
    // not pile up.
    if (statusBar_ && !banner_.isEmpty() && statusBar_->currentMessage() == banner_) {
        banner_ = header_ + QStringLiteral("  ") + count;
        statusBar_->showMessage(banner_);
    }
}

ProgressWindow::~ProgressWindow()
{
    if (statusBar_ && !banner_.isEmpty() && statusBar_->currentMessage() == banner_)
        statusBar_->clearMessage();
    // Null when the owner has already destroyed the window; deleting it again would be a double
    // delete.
    if (dlg_) {
        dlg_->close();
        delete dlg_;
    }
}

}  // namespace kf
