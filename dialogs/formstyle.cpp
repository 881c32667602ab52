/*
 * Shared look of the dialogs: fonts picked from fallback lists, colours set through the palette,
 * and small builders for panels and buttons. The widgets that the builders return belong to the
 * parent passed in.
 */
#include "formstyle.h"

#include <QPushButton>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

namespace kf::form {

namespace {
QFont fontOf(const QStringList& families, int pixelSize)
{
    QFont f;
    // Qt tries the families in order, so a later name matters only where the earlier ones are not
    // installed.
    f.setFamilies(families);
    f.setPixelSize(pixelSize);
    return f;
}
}  // namespace

QFont gothicFont(int pixelSize)
{
    return fontOf({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("Noto Sans Mono CJK JP"),
                   QStringLiteral("Noto Sans CJK JP")},
                  pixelSize);
}

QFont proportionalGothicFont(int pixelSize)
{
    return fontOf({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("Noto Sans CJK JP")}, pixelSize);
}

QFont tahomaFont(int pixelSize)
{
    return fontOf({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK JP")},
                  pixelSize);
}

void setBackground(QWidget& w, const QColor& color)
{
    QPalette p = w.palette();
    p.setColor(QPalette::Window, color);
    // Labels and panels paint with Window, edit boxes and lists with Base; setting both lets one
    // call serve either kind.
    p.setColor(QPalette::Base, color);
    w.setPalette(p);
    // Without this a plain child widget would let its parent's background show through.
    w.setAutoFillBackground(true);
}

void setTextColor(QWidget& w, const QColor& color)
{
    QPalette p = w.palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    w.setPalette(p);
}

void centreOnScreen(QWidget& window)
{
    const QWidget* owner = window.parentWidget();
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Uses the window's present size, so the caller fixes the size first.
    QRect r(QPoint(), window.size());
    r.moveCenter(screen->availableGeometry().center());
    window.move(r.topLeft());
}

QFrame* makeLoweredPanel(QWidget* parent, int bevelWidth)
{
    auto* panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(bevelWidth);
    return panel;
}

QPushButton* makeButton(QWidget* parent, const QString& caption, QPoint at)
{
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(QRect(at, QSize(75, 25)));
    return button;
}

}  // namespace kf::form
