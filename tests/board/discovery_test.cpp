/*
 * Plays the start-up search for the board and the restoring of its mode at close, each against a
 * simulated board with chosen faults. A healthy search reads the operating mode, remembers it,
 * switches the board to mode 0, restarts it and reads its parameters; the close later writes the
 * remembered mode back and restarts again. When the search fails, a question may offer a rescue in
 * USB mode, and the answers queued in the prompts decide it. The tests follow this through the
 * order of sub-commands received, the board's mode word and the flags that search and close share
 * in the state.
 */
#include "answerdispatch.h"
#include "closerestore.h"
#include "discovery.h"
#include "simbench.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace kf;
using kf::test::SimBench;

namespace {
// The sub-command byte of each frame the board received.
QStringList subCommands(const SimBench& b)
{
    // A frame with two content bytes gives both, so "02 00 45 02 03 04 03 53 0D" becomes "03 04"
    // while a restart becomes "0A". A mode write has three and gives just "01". value() returns an
    // empty text for a missing field, so a short frame does no harm.
    QStringList out;
    for (const QString& f : b.framesToBoard())
        out << f.split(' ').value(4) + (f.split(' ').value(3) == "02" ? " " + f.split(' ').value(5) : QString());
    return out;
}
}  // namespace

TEST(Discovery, HealthyBoardIsSwitchedToUsbModeRestartedAndRead)
{
    SimBench b;
    ASSERT_TRUE(b.discover());
    // The mode found at the start is kept before the board is switched to 0; the close depends on
    // it.
    EXPECT_EQ(b.state.opt.OldDousaMode, 0x0102);
    EXPECT_EQ(b.board->state().modeWord, 0);
    // The order matters as much as the content: the mode is read before it is overwritten, and the
    // parameters are read after the restart.
    EXPECT_EQ(subCommands(b), (QStringList{"00", "01", "0A", "03 02", "03 03", "03 04"}));
    EXPECT_EQ(b.state.opt.fNoVerCheck, 0);
    EXPECT_EQ(b.state.fUseUsbOta, 0);
    EXPECT_TRUE(b.shell.lines.contains("Find QS7 DLK"));
    EXPECT_TRUE(b.shell.windowEnabled);
    EXPECT_TRUE(b.prompts.messages.empty());
}

TEST(Discovery, WithUsbChangeOffTheBoardIsOnlyRestarted)
{
    SimBench b;
    b.state.opt.USBchange = 0;
    ASSERT_TRUE(b.discover());
    EXPECT_EQ(b.board->state().modeWord, 0x0102);
    const QStringList sent = subCommands(b);
    // Only the start and the end of the sequence are fixed here, which leaves open how many frames
    // are sent between the restart and the parameter reads.
    EXPECT_EQ(sent.mid(0, 2), (QStringList{"00", "0A"}));
    EXPECT_EQ(sent.mid(sent.size() - 3), (QStringList{"03 02", "03 03", "03 04"}));
    EXPECT_FALSE(sent.contains("01"));
    EXPECT_TRUE(b.shell.lines.contains("OK: ESP32_RestartCmd"));
}

TEST(Discovery, PulledCableEndsTheProbeAtOnceWithoutTheUsbModeQuestion)
{
    SimBench b{"unplug=0x00"};
    const uint64_t start = b.clock.elapsed();
    EXPECT_FALSE(b.discover());
    // No rescue is offered for a port that is gone, and no wait runs out.
    EXPECT_TRUE(b.prompts.messages.empty()) << b.prompts.texts().join('|').toStdString();
    // The start time is subtracted so that only the search itself is measured.
    EXPECT_LT(b.clock.elapsed() - start, 2000u);  // virtual time: less than one answer's time-out
    EXPECT_EQ(b.shell.memo.lines.count("I/Fボードとの接続が切れました。(COM1)"), 1);
    EXPECT_TRUE(b.shell.lines.contains("Not Find QS7 DLK"));
    // The link object outlives the pulled cable and carries the lost state, so later code can
    // still ask it what happened.
    ASSERT_NE(b.state.TComXDlg, nullptr);
    EXPECT_TRUE(b.state.TComXDlg->LinkLost());
}

TEST(Discovery, VerboseShowsTheLinksDiagnosticsFromTheFirstFrame)
{
    SimBench b{"nack=0x00"};
    // Set before the search, because the link is created inside it and has to log from its first
    // frame.
    b.state.FVerbose = 1;
    b.prompts.answers.push_back(MsgAnswer::No);  // no USB-mode rescue
    EXPECT_FALSE(b.discover());
    const QStringList& memo = b.shell.memo.lines;
    // The request dump of the very first frame, the answer's dump, its NACK
    // and the wait's time-out, all during the probe.
    EXPECT_FALSE(b.shell.lines.filter("02 00 45 01 00 03 4B 0D").isEmpty()) << b.shell.lines.join('|').toStdString();
    EXPECT_FALSE(memo.filter(QRegularExpression("^RX:")).isEmpty()) << memo.join('|').toStdString();
    EXPECT_TRUE(memo.contains(nackText(0x44, 0x00))) << memo.join('|').toStdString();
    // A refused mode read still waits for its time-out, so the NACK and the time-out both appear
    // in the memo.
    EXPECT_TRUE(memo.contains("レスポンス待ち　タイムオーバー")) << memo.join('|').toStdString();
}

TEST(Discovery, RefusedSwitchRestartsTriesAgainAndAsksAboutUsbMode)
{
    SimBench b{"nack=0x01"};
    b.prompts.answers.push_back(MsgAnswer::No);
    EXPECT_FALSE(b.discover());
    // The restart follows even though the switch was refused. Only the first three frames are
    // compared, since the further tries come after them.
    EXPECT_EQ(subCommands(b).mid(0, 3), (QStringList{"00", "01", "0A"}));
    EXPECT_EQ(b.board->state().modeWord, 0x0102);
    ASSERT_EQ(b.prompts.messages.size(), 1u);
    EXPECT_EQ(b.prompts.messages[0].caption, "USBモードでの実行");
    EXPECT_TRUE(b.prompts.messages[0].text.endsWith("※ 接続検証に最長2分程かかる場合があります。"));
    EXPECT_EQ(b.shell.lines.last(), "");  // the empty result text
    EXPECT_EQ(b.state.fUseUsbOta, 0);
    EXPECT_FALSE(b.state.TComXDlg == nullptr);
}

TEST(Discovery, ShortQuestionWithoutTheLongWaitWhenUsbWaitModeIsOff)
{
    SimBench b{"nack=0x01"};
    // With this option off the question ends with the note on choosing the mode by hand, in place
    // of the warning of a wait of up to two minutes.
    b.state.opt.USBWait_Mode = 0;
    EXPECT_FALSE(b.discover());
    ASSERT_EQ(b.prompts.messages.size(), 1u);
    EXPECT_TRUE(b.prompts.messages[0].text.endsWith("(ソフト終了時に手動で動作モードを再選択する必要があります。)"));
}

TEST(Discovery, UsbModeRescueSucceedsAndIsRememberedForTheClose)
{
    SimBench b{"nack=0x00"};
    b.prompts.answers.push_back(MsgAnswer::Yes);
    ASSERT_TRUE(b.discover());
    EXPECT_EQ(b.state.fUseUsbOta, 1);
    // The mode could not be read before the rescue, so the remembered mode is 0, the USB mode the
    // board is left in.
    EXPECT_EQ(b.state.opt.OldDousaMode, 0);
    EXPECT_EQ(b.board->state().modeWord, 0);
    EXPECT_TRUE(b.shell.lines.contains("Find QS7 DLK"));

    // Cleared so that the count below covers the close alone and not the rescue question already
    // answered.
    b.prompts.messages.clear();
    RestoreBoardAtClose(b.state, b.shell);
    ASSERT_EQ(b.prompts.messages.size(), 1u);
    EXPECT_EQ(b.prompts.messages[0].caption, "動作モードの再設定");
    EXPECT_EQ(b.prompts.messages[0].icon, MsgIcon::Information);
}

// With every question answered Yes by rule nobody sees the board: a board
// whose mode was never read (its answers never arrive: a one-way line, with
// noise or endless frame heads on it, or every mode read refused) is not
// switched to USB mode for good; the run ends with its cause. A board whose
// mode was read still gets the rescue.
TEST(Discovery, UnattendedRunNeverRescuesABoardWhoseModeWasNeverRead)
{
    const std::vector<std::vector<const char*>> boards{
        {"one-way"}, {"one-way", "line-noise=stray"}, {"one-way", "line-noise=long-frames"}, {"nack=0x00"}};
    for (const auto& options : boards) {
        // The last option names the row in a failure, since it is the one that sets the one-way
        // rows apart.
        SCOPED_TRACE(options.back());
        SimBench b(options);
        b.state.FUnattended = true;
        // A Yes is waiting, so a rescue question asked by mistake would be accepted and show up in
        // the mode word and the frames.
        b.prompts.answers.push_back(MsgAnswer::Yes);
        EXPECT_FALSE(b.discover());
        for (const auto& shown : b.prompts.messages)  // a bad frame's box at most, never a question
            EXPECT_NE(shown.buttons, MsgButtons::YesNo) << shown.text.toStdString();
        EXPECT_EQ(b.board->state().modeWord, 0x0102);
        // The pattern keeps whatever is not exactly "00"; an empty result means that no switch,
        // restart or parameter read went out.
        EXPECT_EQ(subCommands(b).filter(QRegularExpression("^(?!00$)")), QStringList{});  // mode reads only
        EXPECT_TRUE(b.state.FCauseLine.startsWith("原因: I/Fボード（COM1）から動作モードの応答がありません。"))
            << b.state.FCauseLine.toStdString();
        EXPECT_EQ(b.shell.forcedLines.filter("原因: ").size(), 1);
        // The run may take two mode-read periods and 3 seconds more, so it ends without the long
        // wait of a USB-mode rescue.
        EXPECT_LT(b.clock.elapsed(), 2u * b.state.opt.CHK_DLK_TIME + 3000u);
    }
    // Here the parameter read is refused and not the mode read. The mode is known by then, so the
    // same queued Yes does lead to the rescue.
    SimBench read{"nack=0x03:0x44:2", "nack-times=1"};
    read.state.FUnattended = true;
    read.prompts.answers.push_back(MsgAnswer::Yes);
    EXPECT_TRUE(read.discover());
    EXPECT_EQ(read.state.fUseUsbOta, 1);
}

TEST(Discovery, SilentBoardInUsbModeFailsAndWithdrawsTheChoice)
{
    SimBench b{"silent"};
    b.prompts.answers.push_back(MsgAnswer::Yes);
    EXPECT_FALSE(b.discover());
    // The choice of USB mode must not outlive a rescue that failed, or the close would treat the
    // board as running in it.
    EXPECT_EQ(b.state.fUseUsbOta, 0);
    EXPECT_TRUE(b.shell.lines.contains("Not Find QS7 DLK"));
}

TEST(Discovery, CancelledPortWindowRequestsTheCloseAndCreatesNoLink)
{
    SimBench b;
    b.answerPortWindow(false);
    TBoardDiscovery discovery(b.state, b.shell, b.enumerator());
    EXPECT_FALSE(discovery.SelectAndOpenPort());
    EXPECT_TRUE(discovery.closeRequested());
    // The link is created only after the port window is accepted, so callers must expect a null
    // link after a cancel.
    EXPECT_EQ(b.state.TComXDlg, nullptr);
    EXPECT_TRUE(b.framesToBoard().isEmpty());
}

TEST(Discovery, SpeedAndParityCodesMapToTheWindowsItems)
{
    for (int code = -1; code <= 5; ++code) {
        // Codes 0 and 1 are swapped against the list: code 1 is item 0 and code 0 is item 1. Codes
        // 2 to 4 keep their number, and others, such as -1 and 5, fall back to item 1.
        const int expectedIndex = code == 1 ? 0 : code >= 2 && code <= 4 ? code : 1;
        EXPECT_EQ(speedIndexOfCode(code), expectedIndex) << code;
    }
    const int codes[] = {1, 0, 2, 3, 4};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(speedCodeOfIndex(i), codes[i]);
    // An index outside the list gives code 2, which is not the fallback used in the other
    // direction, so the two functions are inverse only for codes 0 to 4.
    EXPECT_EQ(speedCodeOfIndex(7), 2);
    EXPECT_EQ(parityIndexOfCode(0), 0);
    EXPECT_EQ(parityIndexOfCode(1), 1);
    // A parity code beyond the known ones ends at item 2.
    EXPECT_EQ(parityIndexOfCode(5), 2);
}

TEST(CloseRestore, RestoresTheStartUpModeAndRestarts)
{
    SimBench b;
    ASSERT_TRUE(b.discover());
    RestoreBoardAtClose(b.state, b.shell);
    EXPECT_EQ(b.board->state().modeWord, 0x0102);
    // The search accounts for the first six frames; what follows belongs to the close: the mode
    // write, then the restart.
    EXPECT_EQ(subCommands(b).mid(6), (QStringList{"01", "0A"}));
    EXPECT_TRUE(b.prompts.messages.empty());
}

TEST(CloseRestore, NothingIsSentWithNoVersionCheckOrWithoutALink)
{
    SimBench b;
    // No link exists yet, so this call has to return without touching one; the search after it
    // shows that the state is still usable.
    RestoreBoardAtClose(b.state, b.shell);
    ASSERT_TRUE(b.discover());
    // A successful search leaves this flag at 0, so it is raised by hand to hold the close back
    // while a link is open and the mode is known.
    b.state.opt.fNoVerCheck = 1;
    const int before = b.framesToBoard().size();
    RestoreBoardAtClose(b.state, b.shell);
    EXPECT_EQ(b.framesToBoard().size(), before);
}

// The probe could not read the mode: the close must not write the unread
// default (USB mode) into the board.
TEST(CloseRestore, ModeThatWasNeverReadIsNotWritten)
{
    for (const char* fault : {"nack=0x00", "bad-sum=0x00"}) {
        SimBench b{fault};
        EXPECT_FALSE(b.discover()) << fault;
        // This flag is what separates a mode of 0 that was read from the default 0 that was not.
        EXPECT_FALSE(b.state.FOldModeKnown) << fault;
        const int before = b.framesToBoard().size();
        RestoreBoardAtClose(b.state, b.shell);
        EXPECT_EQ(b.framesToBoard().size(), before) << fault;
        EXPECT_EQ(b.board->state().modeWord, 0x0102) << fault;
    }
}

TEST(CloseRestore, UsbModeBoxOnlyWhenTheRestartIsAcknowledged)
{
    SimBench b{"nack=0x0A"};
    b.openLink();
    // These two flags are set by hand to the values a successful USB-mode rescue leaves, so the
    // refused restart is the only reason for the missing box.
    b.state.opt.fNoVerCheck = 0;
    b.state.fUseUsbOta = 1;
    RestoreBoardAtClose(b.state, b.shell);
    EXPECT_TRUE(b.prompts.messages.empty());
}
