#include "logpane.h"

namespace kf {

void addLogLine(LogPane* pane, bool enabled, const QString& text, bool force)
{
    if (!pane || (!enabled && !force))
        return;
    if (pane->lineCount() >= kMaxLogLines)
        pane->clear();
    pane->appendLine(text);
}

}  // namespace kf
