#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>

class QPushButton;
class QWidget;

namespace kf::form {

// The windows were laid out on Windows with its stock Japanese and Latin
// faces; elsewhere the nearest installed faces stand in for them.
QFont gothicFont(int pixelSize);         // "ＭＳ ゴシック" (fixed pitch)
QFont proportionalGothicFont(int pixelSize);  // "ＭＳ Ｐゴシック"
QFont tahomaFont(int pixelSize);

namespace colors {
inline const QColor cream{255, 251, 240};
inline const QColor skyBlue{166, 202, 240};
inline const QColor navy{0, 0, 128};
inline const QColor blue{0, 0, 255};
inline const QColor red{255, 0, 0};
inline const QColor black{0, 0, 0};
}  // namespace colors

// Paints the widget's own background in the given colour.
void setBackground(QWidget& w, const QColor& color);
void setTextColor(QWidget& w, const QColor& color);

// Places a fixed-size window in the middle of its owner's screen (windows
// otherwise open over their owner).
void centreOnScreen(QWidget& window);

// A panel with the lowered bevel the windows use to group controls.
QFrame* makeLoweredPanel(QWidget* parent, int bevelWidth = 1);

// A push button of the layouts' standard size (75 x 25) at the given place.
QPushButton* makeButton(QWidget* parent, const QString& caption, QPoint at);

}  // namespace kf::form
