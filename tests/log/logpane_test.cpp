#include "logpane.h"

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
    for (int i = 0; i < kMaxLogLines - 1; ++i)
        addLogLine(&pane, true, QString::number(i), false);
    addLogLine(&pane, true, "last", false);
    EXPECT_EQ(pane.lineCount(), kMaxLogLines);
    addLogLine(&pane, true, "new", false);
    ASSERT_EQ(pane.lineCount(), 1);
    EXPECT_EQ(pane.lines.front(), "new");
}

TEST(EchoLogPane, LiveLinesReachTheLiveEchoAndOnlyFinishedOnesThePlainEcho)
{
    QStringList plain, live;
    EchoLogPane withLive(
        std::make_unique<StringListLogPane>(), [&](const QString& l) { plain << l; },
        [&](const QString& l, bool open) { live << (l.isNull() ? "<end>" : l + (open ? "+" : "")); });
    withLive.writeLiveLine("1%", true);
    withLive.writeLiveLine("2%", true);
    withLive.endLiveLine();
    EXPECT_EQ(live, (QStringList{"1%+", "2%+", "<end>"}));
    EXPECT_TRUE(plain.isEmpty());

    plain.clear();
    EchoLogPane plainOnly(std::make_unique<StringListLogPane>(), [&](const QString& l) { plain << l; });
    plainOnly.writeLiveLine("1%", true);
    plainOnly.writeLiveLine("100%", false);
    EXPECT_EQ(plain, QStringList{"100%"});
    EXPECT_EQ(plainOnly.lineCount(), 1);
}
