#pragma once

#include "guage1.h"

#include <QPointer>
#include <QString>
#include <chrono>

class QStatusBar;

namespace kf {

// What one wait shows in the progress window.
struct ProgressSpec {
    QString header;          // Label1, and the status bar unless clearStatus
    bool showBar = false;    // Panel2 with the marquee bar
    bool clearStatus = false;
    QString writingText;     // CT, shown when not empty
    // A limited wait's one line of what it waits for, under its bar with the
    // seconds left ("…を待っています（残り 12 秒）"); empty: none.
    QString waitingFor = {};

    static ProgressSpec checkDlk();
    static ProgressSpec wifiConnection();
    static ProgressSpec otaUpload();
    static ProgressSpec reportWait();
};

// Shows the progress window for the length of one wait and destroys it on
// every way out of that wait, errors included. While it lives the window is
// the program's current Guage1Dlg.
class ProgressWindow {
public:
    ProgressWindow(QWidget* owner, QStatusBar* statusBar, const ProgressSpec& look);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    TGuage1Dlg& window() { return *dlg_; }

    // The wait goes on in a phase of its own: the window takes that phase's
    // look (header, bar, big text) as a new window would.
    void enterPhase(const ProgressSpec& look);

    // For a wait with a known limit: the bar fills with the time waited and
    // reads, say, "12 / 60 秒" (window and status bar), so the tool never
    // looks hung.
    void showWaited(std::chrono::milliseconds waited, std::chrono::milliseconds allowed);
    // The same, counting down: the bar fills as the time goes and reads
    // "残り 45 秒".
    void showTimeLeft(std::chrono::milliseconds left, std::chrono::milliseconds allowed);

private:
    void showBar(int limit, int done, const QString& count);

    // Guarded: the owner may have taken the window with it already.
    QPointer<TGuage1Dlg> dlg_;
    // The phase's banner in the status bar, taken away with the window
    // unless something else has been written there meanwhile.
    QPointer<QStatusBar> statusBar_;
    QString header_;
    QString waitingFor_;
    QString banner_;
};

}  // namespace kf
