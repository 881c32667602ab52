#include "guage1.h"

#include "formstyle.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace kf {

using namespace form;

QPointer<TGuage1Dlg> Guage1Dlg;

namespace {
constexpr int kDesignedTextX = 72;
constexpr int kDesignedDotX = 256;

QLabel* makeBigLabel(QWidget* parent, const QString& text, int pixelSize, QRect where)
{
    auto* label = new QLabel(text, parent);
    label->setFont(tahomaFont(pixelSize));
    setTextColor(*label, colors::black);
    label->setGeometry(where);
    label->hide();
    return label;
}
}  // namespace

TGuage1Dlg::TGuage1Dlg(QWidget* owner) : QDialog(owner)
{
    // Title bar without system menu or close box, as the original window had.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("変換実行中"));
    setFont(proportionalGothicFont(12));
    setFixedSize(333, 125);
    centreOnScreen(*this);

    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setGeometry(0, 0, 333, 125);

    Label1 = new QLabel(Panel1);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(11, 23, 313, 25);

    Panel2 = makeLoweredPanel(Panel1, 2);
    Panel2->setGeometry(8, 54, 318, 20);
    ProgressBar1 = new QProgressBar(Panel2);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(Panel2->contentsRect());
    ProgressBar1->setValue(0);

    CT = makeBigLabel(Panel1, QStringLiteral("書き込み中"), 40, QRect(kDesignedTextX, 46, 185, 48));
    dot = makeBigLabel(Panel1, QStringLiteral("・・・"), 20, QRect(kDesignedDotX, 78, 30, 24));
    // Below the big text, in the window's own font; shown once an uploader
    // reports its progress, so one without figures shows only the dots.
    ProgressText = new QLabel(Panel1);
    ProgressText->setAlignment(Qt::AlignCenter);
    ProgressText->setGeometry(8, 100, 317, 18);
    ProgressText->hide();

    Button1 = form::makeButton(Panel1, QStringLiteral("&Cancel"), QPoint(129, 80));
    Button1->setAutoDefault(false);
}

void TGuage1Dlg::setMarquee()
{
    // Not the style's endless "busy" bar: its animation repaints the window
    // sixty times a second (some 500 wake-ups a second of the whole program
    // during the board probe). A bar stepped on the program's clock ten times
    // a second shows the same "still working" at a small part of the cost.
    ProgressBar1->setEnabled(true);
    ProgressBar1->setRange(0, kMarqueeSteps);
    ProgressBar1->setValue(0);
    marquee_ = appClock().createTimer(
        [this] { ProgressBar1->setValue((ProgressBar1->value() + 1) % (kMarqueeSteps + 1)); });
    marquee_->start(kMarqueeStep);
}

void TGuage1Dlg::showWritingText(const QString& text)
{
    CT->setText(text);
    CT->adjustSize();
    CT->show();
    placeDots();
}

void TGuage1Dlg::setDots(const QString& pattern)
{
    dot->setText(pattern);
    placeDots();
    dot->show();
}

void TGuage1Dlg::setProgressText(const QString& text)
{
    // Below the big text as the standing-in font draws it, inside the window.
    const int top = std::max(ProgressText->y(), CT->isVisible() ? CT->geometry().bottom() + 1 : 0);
    ProgressText->setGeometry(ProgressText->x(), std::min(top, height() - ProgressText->height()),
                              ProgressText->width(), ProgressText->height());
    ProgressText->setText(text);
    ProgressText->show();
}

void TGuage1Dlg::placeDots()
{
    // The dots follow the big text. Where the standing-in font makes the
    // text wider than designed, both move left so that the dots stay inside.
    constexpr int kMargin = 8;
    dot->adjustSize();
    const int room = width() - kMargin - dot->width() - CT->width();
    CT->move(std::max(kMargin, std::min(kDesignedTextX, room)), CT->y());
    const int x = CT->isVisible() ? std::max(kDesignedDotX, CT->geometry().right() + 1) : kDesignedDotX;
    dot->move(std::min(x, width() - dot->width()), dot->y());
}

void TGuage1Dlg::reject()
{
    // Escape and the hidden Cancel button end nothing: the waits never ask this window.
}

void TGuage1Dlg::closeEvent(QCloseEvent* event)
{
    if (event->spontaneous())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

}  // namespace kf
