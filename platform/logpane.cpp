#include "logpane.h"

#include <QPlainTextEdit>

namespace kf {

void addLogLine(LogPane* pane, bool enabled, const QString& text, bool force)
{
    if (!pane || (!enabled && !force))
        return;
    if (pane->lineCount() >= kMaxLogLines)
        pane->clear();
    pane->appendLine(text);
}

int MemoLogPane::lineCount() const
{
    // An empty document still has one (empty) block.
    return memo_.document()->isEmpty() ? 0 : memo_.document()->blockCount();
}

void MemoLogPane::clear()
{
    memo_.clear();
}

void MemoLogPane::appendLine(const QString& line)
{
    memo_.appendPlainText(line);
}

}  // namespace kf
