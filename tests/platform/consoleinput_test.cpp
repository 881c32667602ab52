// The answers of the line mode come from a pipe, a file or a console: what
// arrives is read without holding the event loop, and the input's end is
// seen, on every system (Windows reads a pipe in a thread of its own).
#include "consoleinput.h"

#include "clock.h"
#include "testpipe.h"

#include <QTemporaryFile>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

using namespace kf;
using namespace std::chrono_literals;

namespace {

InputWait waitUntilStopped(FILE* in, QByteArray& pending)
{
    return waitForInput(in, pending, [] { return runStopSignal() != 0; });
}

}  // namespace

TEST(ConsoleInput, PipeGivesWhatWasWrittenThenItsEnd)
{
    test::Pipe pipe;
    ASSERT_NE(pipe.in, nullptr);
    QByteArray pending;
    pipe.send("y\n");
    ASSERT_EQ(waitUntilStopped(pipe.in, pending), InputWait::Bytes);
    EXPECT_EQ(pending, "y\n");
    // Written while the wait is on: the loop runs meanwhile and sees it.
    pending.clear();
    auto later = appClock().createTimer([&pipe] { pipe.send("n"); });
    later->start(100ms);
    ASSERT_EQ(waitUntilStopped(pipe.in, pending), InputWait::Bytes);
    later.reset();
    EXPECT_EQ(pending, "n");
    pipe.closeWriter();
    EXPECT_EQ(waitUntilStopped(pipe.in, pending), InputWait::Ended);
    EXPECT_EQ(pending, "n");
}

// A signal (Ctrl+C) ends a wait that no input ends.
TEST(ConsoleInput, WaitOnAnOpenPipeEndsWhenTheRunStops)
{
    test::Pipe pipe;
    ASSERT_NE(pipe.in, nullptr);
    QByteArray pending;
    auto signal = appClock().createTimer([] { requestRunStop(SIGTERM); });
    signal->start(100ms);
    const InputWait got = waitUntilStopped(pipe.in, pending);
    signal.reset();
    clearRunStop();
    EXPECT_EQ(got, InputWait::Stopped);
    EXPECT_TRUE(pending.isEmpty());
    pipe.closeWriter();
    EXPECT_EQ(waitUntilStopped(pipe.in, pending), InputWait::Ended);
}

TEST(ConsoleInput, FileGivesItsBytesThenItsEnd)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("COM5\n");
    file.flush();
    FILE* in = std::fopen(QFile::encodeName(file.fileName()).constData(), "rb");
    ASSERT_NE(in, nullptr);
    QByteArray pending;
    EXPECT_EQ(waitUntilStopped(in, pending), InputWait::Bytes);
    EXPECT_EQ(pending, "COM5\n");
    EXPECT_EQ(waitUntilStopped(in, pending), InputWait::Ended);
    std::fclose(in);
}

TEST(ConsoleInput, NoInputHasEnded)
{
    QByteArray pending;
    EXPECT_EQ(waitForInput(nullptr, pending, [] { return false; }), InputWait::Ended);
    EXPECT_EQ(IdleInputWatch::start(nullptr, [] {}), nullptr);
}

// Between two boards: what is typed is dropped, and the end is told once.
TEST(ConsoleInput, IdleWatchDropsWhatComesAndTellsTheEnd)
{
    test::Pipe pipe;
    ASSERT_NE(pipe.in, nullptr);
    int ended = 0;
    const auto watch = IdleInputWatch::start(pipe.in, [&ended] { ++ended; });
    ASSERT_NE(watch, nullptr);
    pipe.send("y\ny\n");
    appClock().waitExternalUntil([] { return false; }, 300ms);
    EXPECT_EQ(ended, 0);
    pipe.closeWriter();
    EXPECT_TRUE(appClock().waitExternalUntil([&ended] { return ended > 0; }, 10s));
    appClock().waitExternalUntil([] { return false; }, 200ms);
    EXPECT_EQ(ended, 1);
    // Nothing of it is left for a question.
    QByteArray pending;
    EXPECT_EQ(waitUntilStopped(pipe.in, pending), InputWait::Ended);
    EXPECT_TRUE(pending.isEmpty());
}
