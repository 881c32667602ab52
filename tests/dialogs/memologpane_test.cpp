/*
 * Checks that MemoLogPane writes its lines into the text box it is given, and that a live line is
 * replaced until it is finished or another line follows.
 */
#include "memologpane.h"

#include <QPlainTextEdit>
#include <gtest/gtest.h>

using namespace kf;

TEST(MemoLogPane, CountsLinesOfTheMemo)
{
    QPlainTextEdit memo;
    MemoLogPane pane(memo);
    // An empty QPlainTextEdit still has one text block, so the block count alone would give 1
    // here.
    EXPECT_EQ(pane.lineCount(), 0);
    pane.appendLine("a");
    pane.appendLine("b");
    EXPECT_EQ(pane.lineCount(), 2);
    EXPECT_EQ(memo.toPlainText(), "a\nb");
    pane.clear();
    EXPECT_EQ(pane.lineCount(), 0);
}

TEST(MemoLogPane, LiveLineIsRedrawnInPlaceUntilFinishedOrFollowed)
{
    QPlainTextEdit memo;
    MemoLogPane pane(memo);
    pane.appendLine("start");
    pane.writeLiveLine("Uploading: 10%", true);
    pane.writeLiveLine("Uploading: 55%", true);
    EXPECT_EQ(memo.toPlainText(), "start\nUploading: 55%");
    pane.writeLiveLine("Uploading: 100% Done", false);
    pane.writeLiveLine("Waiting", true);
    EXPECT_EQ(memo.toPlainText(), "start\nUploading: 100% Done\nWaiting");
    // Another line after the live one: the live one stays as it was.
    pane.appendLine("other");
    // The appended line closed "Waiting", so this starts a new line; endLiveLine then keeps "next"
    // from replacing it.
    pane.writeLiveLine("Waiting...", true);
    pane.endLiveLine();
    pane.writeLiveLine("next", true);
    EXPECT_EQ(memo.toPlainText(), "start\nUploading: 100% Done\nWaiting\nother\nWaiting...\nnext");
    EXPECT_EQ(pane.lineCount(), 6);
}
