/*
 * Checks that a log line goes in when either the switch or the force flag is set, that a full pane
 * is emptied before the next line, and that the memo-backed pane counts the lines of its text.
 */
#include "logpane.h"

#include <QPlainTextEdit>
#include <gtest/gtest.h>

using namespace kf;

TEST(AddLogLine, SwitchAndForceDecideWhetherALineIsAdded)
{
    struct Case { bool enabled; bool force; int expected; };
    for (const Case c : {Case{false, false, 0}, Case{false, true, 1}, Case{true, false, 1}, Case{true, true, 1}}) {
        StringListLogPane pane;
        addLogLine(&pane, c.enabled, "x", c.force);
        EXPECT_EQ(pane.lineCount(), c.expected) << c.enabled << c.force;
    }
}

TEST(AddLogLine, FullPaneIsClearedBeforeTheNewLine)
{
    StringListLogPane pane;
    // Stops one short of the limit, so "last" fills the pane to exactly kMaxLogLines without a
    // clear. The clear comes with the next add, which leaves "new" alone.
    for (int i = 0; i < kMaxLogLines - 1; ++i)
        addLogLine(&pane, true, QString::number(i), false);
    addLogLine(&pane, true, "last", false);
    EXPECT_EQ(pane.lineCount(), kMaxLogLines);
    addLogLine(&pane, true, "new", false);
    ASSERT_EQ(pane.lineCount(), 1);
    EXPECT_EQ(pane.lines.front(), "new");
}

TEST(MemoLogPane, CountsLinesOfTheMemo)
{
    QPlainTextEdit memo;
    MemoLogPane pane(memo);
    // An empty QPlainTextEdit still holds one text block, so a plain block count would give 1
    // here.
    EXPECT_EQ(pane.lineCount(), 0);
    pane.appendLine("a");
    pane.appendLine("b");
    EXPECT_EQ(pane.lineCount(), 2);
    EXPECT_EQ(memo.toPlainText(), "a\nb");
    pane.clear();
    EXPECT_EQ(pane.lineCount(), 0);
}
