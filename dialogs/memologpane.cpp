/*
 * Writes log lines to the edit control and lets the last one stay open, so that a progress line is
 * rewritten in place instead of repeated. Appending a line or clearing closes it.
 */
#include "memologpane.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

namespace kf {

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
        // Selects the whole last block, so insertText() replaces its old text.
        QTextCursor cursor(memo_.document()->lastBlock());
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(line);
    } else {
        memo_.appendPlainText(line);
    }
    liveOpen_ = open;
}

}  // namespace kf
