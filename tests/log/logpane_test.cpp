/*
 * Checks the way a log line takes: addLogLine decides whether it is added, clears a full pane and
 * makes control characters visible, and the pane then stores it. StringListLogPane keeps its lines
 * in a list the tests can read back. EchoLogPane wraps such a pane and also hands lines to
 * callbacks, which here collect them in local lists.
 */
#include "logpane.h"
#include "visibletext.h"

#include <gtest/gtest.h>
#include <memory>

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
    // Leaves room for one line, so "last" brings the pane to exactly kMaxLogLines without clearing
    // it; the next line empties it and stands alone.
    for (int i = 0; i < kMaxLogLines - 1; ++i)
        addLogLine(&pane, true, QString::number(i), false);
    addLogLine(&pane, true, "last", false);
    EXPECT_EQ(pane.lineCount(), kMaxLogLines);
    addLogLine(&pane, true, "new", false);
    ASSERT_EQ(pane.lineCount(), 1);
    EXPECT_EQ(pane.lines.front(), "new");
}

// Text from outside is logged as one line: a line break cannot forge a line
// of the tool's own, an escape sequence cannot drive the terminal.
TEST(VisibleText, ControlCharactersBecomeVisibleAndTheTextStaysOneLine)
{
    struct Case {
        QString in;
        QString out;
    };
    for (const Case& c : {Case{"XB-RM31-OTA", "XB-RM31-OTA"}, Case{"ap\nOK: 書き込み完了", "ap\\x0AOK: 書き込み完了"},
                          Case{"a\r\nb", "a\\x0D\\x0Ab"}, Case{"\x1b[2J\x1b]0;t\x07", "\\x1B[2J\\x1B]0;t\\x07"},
                          Case{QString(QChar(0x9B)) + "31m", "\\x9B31m"},  // the one-byte CSI
                          Case{QString(QChar(0x2028)) + "x", "\\u2028x"}, Case{QString(QChar(0)) + "x", "\\x00x"},
                          Case{"tab\tstays", "tab\tstays"}, Case{"ＲＯＭ 版", "ＲＯＭ 版"}}) {
        EXPECT_EQ(visibleText(c.in), c.out);
    }
    StringListLogPane pane;
    addLogLine(&pane, false, "AP  : net\nOK: forged", true);
    EXPECT_EQ(pane.lines, QStringList{"AP  : net\\x0AOK: forged"});
}

TEST(EchoLogPane, LiveLinesReachTheLiveEchoAndOnlyFinishedOnesThePlainEcho)
{
    QStringList plain, live;
    // A null string tells the live echo that the line has ended; an empty but non-null one would
    // count as text.
    EchoLogPane withLive(
        std::make_unique<StringListLogPane>(), [&](const QString& l) { plain << l; },
        [&](const QString& l, bool open) { live << (l.isNull() ? "<end>" : l + (open ? "+" : "")); });
    withLive.writeLiveLine("1%", true);
    withLive.writeLiveLine("2%", true);
    withLive.endLiveLine();
    EXPECT_EQ(live, (QStringList{"1%+", "2%+", "<end>"}));
    EXPECT_TRUE(plain.isEmpty());

    plain.clear();
    // Without a live echo the unfinished 1% is held back, and both writes together count as one
    // line in the pane.
    EchoLogPane plainOnly(std::make_unique<StringListLogPane>(), [&](const QString& l) { plain << l; });
    plainOnly.writeLiveLine("1%", true);
    plainOnly.writeLiveLine("100%", false);
    EXPECT_EQ(plain, QStringList{"100%"});
    EXPECT_EQ(plainOnly.lineCount(), 1);
}
