#include "logpane.h"

#include "visibletext.h"

namespace kf {

void addLogLine(LogPane* pane, bool enabled, const QString& text, bool force)
{
    if (!pane || (!enabled && !force))
        return;
    if (pane->lineCount() >= kMaxLogLines)
        pane->clear();
    // One line per call, whatever the text holds: a board's name or an
    // uploader's output must not start lines of its own or drive a terminal.
    pane->appendLine(visibleText(text));
}

}  // namespace kf
