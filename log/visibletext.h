#pragma once

#include <QString>

namespace kf {

// Text from outside (the board's names and versions, an uploader's output,
// a value typed on the command line) as one safe line: every control
// character and line or paragraph separator becomes a visible \xNN (\uNNNN
// beyond Latin-1), so it can neither start a line of its own nor move the
// cursor or change a terminal. A tab stays a tab.
QString visibleText(const QString& text);

}  // namespace kf
