// The probe's timing and its tails, the port window's preselection, and what
// discovery keeps of a port on which no board answered. Virtual time.
#include "closerestore.h"
#include "discovery.h"
#include "opencom1.h"
#include "serialfactory.h"
#include "simbench.h"
#include "systemport.h"

#include <QLabel>
#include <QListWidget>
#include <gtest/gtest.h>

using namespace kf;
using kf::test::SimBench;

namespace {
constexpr int T = 10000;  // CHK_DLK_TIME

// The sub-command (and parameter) of a frame dump, as in "03 02".
QString subOf(const QString& frame)
{
    const QStringList b = frame.split(' ');
    return b.value(3) == "02" ? b.value(4) + " " + b.value(5) : b.value(4);
}

struct Sent {
    uint64_t at;
    QString sub;
    QString frame;
};

std::vector<Sent> sent(const SimBench& b)
{
    std::vector<Sent> out;
    for (const auto& [at, frame] : b.timedFramesToBoard())
        out.push_back({at, subOf(frame), frame});
    return out;
}

QStringList subs(const std::vector<Sent>& frames)
{
    QStringList out;
    for (const Sent& s : frames)
        out << s.sub;
    return out;
}

// Runs the probe alone on an opened link.
bool probe(SimBench& b)
{
    b.openLink();
    TBoardDiscovery discovery(b.state, b.shell, b.enumerator());
    return discovery.CheckDLK(T);
}
}  // namespace

// A board still starting when the probe begins (just powered, or restarted
// by the run before) loses the mode read: it is asked again after a second's
// silence, so the start costs the boot, not CHK_DLK_TIME.
TEST(Probe, BootingBoardIsAskedAgainAndCostsItsBootTime)
{
    for (const char* booting : {"booting=900", "booting=2500"}) {
        SimBench b{booting};
        ASSERT_TRUE(b.discover()) << booting;
        const auto frames = sent(b);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(subs(frames).mid(0, 3), (QStringList{"00", "01", "0A"})) << booting;
        EXPECT_LT(frames.front().at, 4000u) << booting;  // the answered mode read
        EXPECT_EQ(b.state.opt.OldDousaMode, 0x0102);
    }
}

// The 1000 ms after the restart and the 1000 ms before the parameter read.
TEST(Probe, PausesAfterTheRestartAndBeforeTheParameters)
{
    SimBench b;
    ASSERT_TRUE(probe(b));
    const auto frames = sent(b);
    ASSERT_EQ(subs(frames), (QStringList{"00", "01", "0A", "03 02", "03 03", "03 04"}));
    EXPECT_GE(frames[3].at - frames[2].at, 2000u);
    EXPECT_LT(frames[3].at - frames[2].at, 2100u);
}

// A refused switch: restart, 1000 ms, the whole mode word 0 once more, and
// with USBWait_Mode 0 one more restart at the end.
TEST(Probe, RefusedSwitchEndsWithRestartPauseAndModeZero)
{
    struct Case {
        int usbWaitMode;
        QStringList frames;
    };
    for (const Case& c : {Case{1, {"00", "01", "0A", "01"}}, Case{0, {"00", "01", "0A", "01", "0A"}}}) {
        SimBench b{"nack=0x01"};
        b.state.opt.USBWait_Mode = c.usbWaitMode;
        EXPECT_FALSE(probe(b));
        const auto frames = sent(b);
        ASSERT_EQ(subs(frames), c.frames) << c.usbWaitMode;
        EXPECT_EQ(frames[3].frame, "02 00 45 03 01 00 00 03 4E 0D");
        EXPECT_GE(frames[3].at - frames[2].at, 1000u);
        EXPECT_LT(frames[3].at - frames[2].at, 1100u);
        EXPECT_EQ(b.board->state().modeWord, 0x0102);  // refused throughout
    }
}

// USB mode: the switch is acknowledged only after its time-out; after 1000 ms
// the probe waits up to 45 s for that acknowledgement, then reads the mode
// (the board is taken when its bits 0-2 are 0).
TEST(Probe, UsbModeTakesALateAcknowledgementAndThenReadsTheMode)
{
    SimBench b{"late=0x01", "late-by=12000"};
    b.state.fUseUsbOta = 1;
    EXPECT_TRUE(probe(b));
    const auto frames = sent(b);
    ASSERT_EQ(subs(frames), (QStringList{"01", "00", "03 02", "03 03", "03 04"}));
    EXPECT_GE(frames[1].at, 12000u);  // read once the late acknowledgement came
    EXPECT_LT(frames[1].at, 12100u);
    EXPECT_EQ(b.state.opt.OldDousaMode, 0);
    EXPECT_EQ(b.board->state().modeWord, 0);
}

TEST(Probe, UsbModeWithoutAnyAcknowledgementSwitchesOnceMoreAfterTheLongWait)
{
    SimBench b{"silent"};
    b.state.fUseUsbOta = 1;
    EXPECT_FALSE(probe(b));
    const auto frames = sent(b);
    ASSERT_EQ(subs(frames), (QStringList{"01", "01"}));
    EXPECT_GE(frames[1].at - frames[0].at, uint64_t(T + 1000 + 45000));
    EXPECT_LT(frames[1].at - frames[0].at, uint64_t(T + 1000 + 45000 + 100));
}

TEST(Discovery, PortThatCannotBeOpenedRequestsTheCloseAndLeavesNoVersionCheckAlone)
{
    SimBench b;
    SerialFactoryOverride noPort([](int) -> std::unique_ptr<Transport> { return nullptr; });
    b.state.opt.fNoVerCheck = 1;
    b.answerPortWindow();
    TBoardDiscovery discovery(b.state, b.shell, b.enumerator());
    EXPECT_FALSE(discovery.SelectAndOpenPort());
    EXPECT_TRUE(discovery.closeRequested());
    EXPECT_EQ(b.shell.lines.last(), "NG: Port Open");
    EXPECT_EQ(b.state.opt.fNoVerCheck, 1);
    ASSERT_EQ(b.prompts.messages.size(), 1u);
    EXPECT_EQ(b.prompts.messages[0].text, "COM1がオープン出来ません!!\n\n  ポート及びパラメータ設定を再確認してください。");
    EXPECT_EQ(b.prompts.messages[0].icon, MsgIcon::Error);
    EXPECT_TRUE(b.framesToBoard().isEmpty());
}

// The port window preselects the port of the settings when it is listed,
// otherwise the first line; either is shown above the list.
TEST(Discovery, PortWindowPreselectsTheSettingsPortOrElseTheFirst)
{
    struct Case {
        int comPort;
        const char* selected;
    };
    for (const Case& c : {Case{2, "COM2(B)"}, Case{3, "COM3(C)"}, Case{7, "COM1(A)"}}) {
        SimBench b;
        ComEnumerator ports = b.enumerator();
        ports.listDevices = [] {
            return std::vector<SerialDevice>{test::systemPort("/dev/null", "COM1", "A"),
                                             test::systemPort("/dev/zero", "COM2", "B"),
                                             test::systemPort("/dev/full", "COM3", "C")};
        };
        b.state.opt.ComPort = c.comPort;
        QString selected, shown;
        b.prompts.dialogs.push_back([&](QDialog& d) {
            auto& dlg = static_cast<TOpenCom1Dlg&>(d);
            selected = dlg.LBComPort->currentItem() ? dlg.LBComPort->currentItem()->text() : QString();
            shown = dlg.STComPort->text();
            return int(QDialog::Rejected);
        });
        TBoardDiscovery discovery(b.state, b.shell, ports);
        EXPECT_FALSE(discovery.SelectAndOpenPort());
        EXPECT_EQ(selected, c.selected) << c.comPort;
        EXPECT_EQ(shown, c.selected) << c.comPort;
        EXPECT_EQ(b.state.opt.ComPort, c.comPort);  // cancelled: nothing chosen
    }
}

// A port on which no board answered is not the one the settings keep; one
// on which a board answered is.
TEST(Discovery, OnlyAPortWithABoardIsKeptForTheNextStart)
{
    for (const bool answers : {false, true}) {
        SimBench b(answers ? std::vector<const char*>{} : std::vector<const char*>{"silent"});
        b.state.opt.ComPort = 9;  // gone: the window falls back to COM1
        b.state.opt.ComSpeed = 4;
        EXPECT_EQ(b.discover(), answers);
        EXPECT_EQ(b.state.opt.ComPort, 1);  // this run goes on with the port it tried
        if (answers) {
            EXPECT_FALSE(b.state.FPortChoiceKept);
        } else {
            ASSERT_TRUE(b.state.FPortChoiceKept);
            EXPECT_EQ(b.state.FPortChoiceKept->ComPort, 9);
            EXPECT_EQ(b.state.FPortChoiceKept->ComSpeed, 4);
        }
    }
}

// The rescue question: an exclamation box with Yes and No, owned by the window.
TEST(Discovery, UsbModeQuestionIsAnExclamationYesNoBox)
{
    SimBench b{"nack=0x01"};
    b.prompts.answers.push_back(MsgAnswer::No);
    EXPECT_FALSE(b.discover());
    ASSERT_EQ(b.prompts.messages.size(), 1u);
    EXPECT_EQ(b.prompts.messages[0].icon, MsgIcon::Warning);
    EXPECT_EQ(b.prompts.messages[0].buttons, MsgButtons::YesNo);
}

// After a USB-mode rescue the close restarts the board and says what it left.
TEST(CloseRestore, UsbModeBoxTellsTheBoardStaysInUsbMode)
{
    SimBench b{"nack=0x00"};
    b.prompts.answers.push_back(MsgAnswer::Yes);
    ASSERT_TRUE(b.discover());
    b.prompts.messages.clear();
    const qsizetype before = b.framesToBoard().size();
    RestoreBoardAtClose(b.state, b.shell);
    EXPECT_EQ(b.framesToBoard().mid(before), QStringList{"02 00 45 01 0A 03 55 0D"});
    ASSERT_EQ(b.prompts.messages.size(), 1u);
    EXPECT_EQ(b.prompts.messages[0].text,
              "動作モードが「USBモード」に切り替わっています。\n\n設定ツールで任意のモードに切り替えてください。");
    EXPECT_EQ(b.prompts.messages[0].caption, "動作モードの再設定");
    EXPECT_EQ(b.prompts.messages[0].icon, MsgIcon::Information);
}
