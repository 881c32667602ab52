#include "logpane.h"

#include "visibletext.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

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

int MemoLogPane::lineCount() const
{
    // An empty document still has one (empty) block.
    return memo_.document()->isEmpty() ? 0 : memo_.document()->blockCount();
}

void MemoLogPane::clear()
{
    memo_.clear();
    liveOpen_ = false;
}

void MemoLogPane::appendLine(const QString& line)
{
    memo_.appendPlainText(line);
    liveOpen_ = false;
}

void MemoLogPane::writeLiveLine(const QString& line, bool open)
{
    if (liveOpen_ && lineCount() > 0) {
        QTextCursor cursor(memo_.document()->lastBlock());
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(line);
    } else {
        memo_.appendPlainText(line);
    }
    liveOpen_ = open;
}

}  // namespace kf
