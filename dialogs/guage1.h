#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>

#include "clock.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace kf {

// The "please wait" window shown without being modal while the program waits
// for the board or for the uploader. Nothing in it can end a wait: it has no
// close box, its Cancel button stays hidden and Escape is ignored.
class TGuage1Dlg final : public QDialog {
    Q_OBJECT
public:
    explicit TGuage1Dlg(QWidget* owner);

    // Switches ProgressBar1 to an endless bar that fills step by step.
    void setMarquee();
    static constexpr int kMarqueeSteps = 20;
    static constexpr Millis kMarqueeStep{100};
    // Shows CT with the given text and keeps the dots right after it.
    void showWritingText(const QString& text);
    // The tool runner's dot animation.
    void setDots(const QString& pattern);
    // The upload's figures (percent, bytes, time left), under the big text.
    void setProgressText(const QString& text);

    QFrame* Panel1;
    QLabel* Label1;
    QFrame* Panel2;
    QProgressBar* ProgressBar1;
    QLabel* CT;
    QLabel* dot;
    QLabel* ProgressText;
    QPushButton* Button1;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void placeDots();

    std::unique_ptr<ClockTimer> marquee_;
};

// The single current progress window, if any; the tool runner writes its
// dots through it. Cleared automatically when the window is destroyed.
extern QPointer<TGuage1Dlg> Guage1Dlg;

}  // namespace kf
