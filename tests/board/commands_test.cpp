/*
 * Runs the board commands against a simulated board and checks both ends of the exchange: the
 * exact bytes the board received and what the program decoded from the answer. A SimBench supplies
 * the board, the link, the shared state, the log shell and a clock the tests can move. The link is
 * opened before commands are sent, because they reach the board through the link held in that
 * state. Faults are set by option strings given to the bench, such as nack=0x05 to have
 * sub-command 0x05 refused.
 */
#include "boardcommands.h"
#include "simbench.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kf;
using kf::test::SimBench;

namespace {
// Gives an empty text when the board received nothing, so a command that sent no frame shows up as
// a plain mismatch; QStringList::last() must not be called on an empty list.
QString lastFrame(const SimBench& b)
{
    const QStringList frames = b.framesToBoard();
    return frames.isEmpty() ? QString() : frames.last();
}
}  // namespace

TEST(BoardCommands, EachCommandSendsItsFrameAndDecodesTheAnswer)
{
    // One row ties a call to its frame and its effects: run is false if the call fails or its
    // output is wrong, and check then looks at what the exchange left in the state, the shell or
    // the board.
    struct Case {
        const char* name;
        std::function<bool(TBoardCommands&, SimBench&)> run;
        // The fourth byte counts the bytes between itself and the closing 03, and the byte after
        // that 03 is the sum of those before it: for GetDLKMode 02+00+45+01+00+03 = 4B.
        const char* frame;
        std::function<void(SimBench&)> check;
    };
    const Case cases[] = {
        {"GetDLKMode", [](auto& c, auto&) { uint16_t m = 0; return c.GetDLKMode(m, 2000) && m == 0x0102; },
         "02 00 45 01 00 03 4B 0D", [](auto&) {}},
        {"SetDLKMode", [](auto& c, auto&) { return c.SetDLKMode(0, 2000); }, "02 00 45 03 01 00 00 03 4E 0D",
         [](auto& b) { EXPECT_EQ(b.board->state().modeWord, 0); }},
        {"ESP32_RestartCmd", [](auto& c, auto&) { return c.ESP32_RestartCmd(2000); }, "02 00 45 01 0A 03 55 0D",
         [](auto& b) { EXPECT_TRUE(b.board->restarting()); }},
        {"ReadTcpIpParam", [](auto& c, auto&) { return c.ReadTcpIpParam(2000); }, "02 00 45 02 03 04 03 53 0D",
         [](auto& b) {
             EXPECT_EQ(b.state.FBoardParam.TCPPort, 5000);
             // Addresses are held as 32-bit numbers with the first octet on top, so 0xC0A80064 is
             // 192.168.0.100.
             EXPECT_EQ(b.state.FBoardParam.TCPAddr, 0xC0A80064u);
             EXPECT_EQ(b.state.FBoardParam.NetMASK, 0xFFFFFF00u);
             EXPECT_EQ(b.state.FBoardParam.DNSAddr, 0x08080808u);
         }},
        {"GetApInfo", [](auto& c, auto&) { return c.GetApInfo(true); }, "02 00 45 02 03 71 03 C0 0D",
         [](auto& b) {
             EXPECT_EQ(b.state.FOtaAp.Ssid, "XB-RM31-OTA");
             EXPECT_EQ(dottedAddress(b.state.FOtaAp.IpAddr), b.boardIp);
             EXPECT_EQ(b.state.FOtaAp.Port, 3232);
             // The access point data must reach the user as well as the state, and as forced
             // lines, which appear whatever the log switch says.
             EXPECT_TRUE(b.shell.forcedLines.contains("IP  : " + b.boardIp));
             EXPECT_TRUE(b.shell.forcedLines.contains("Port: 3232"));
             EXPECT_TRUE(b.shell.forcedLines.contains("AP  : XB-RM31-OTA"));
         }},
        {"GetTargetId", [](auto& c, auto&) { return c.GetTargetId(); }, "02 00 45 01 05 03 50 0D",
         [](auto& b) { EXPECT_EQ(b.shell.forcedLines, QStringList{"ID : 31A7"}); }},
        {"GetRomVersion", [](auto& c, auto&) { return c.GetRomVersion(); }, "02 00 45 01 90 03 DB 0D",
         [](auto& b) { EXPECT_EQ(b.state.FRomVersion, "1040DLK00"); }},
        {"GetModelName", [](auto& c, auto&) { return c.GetModelName(); }, "02 00 45 01 93 03 DE 0D",
         [](auto& b) { EXPECT_EQ(b.state.FModelName, "XB-RM31 rev.B"); }},
        {"StartOtaMode", [](auto& c, auto&) { return c.StartOtaMode(2, true); }, "02 00 45 03 0B 02 01 03 5B 0D",
         [](auto& b) { EXPECT_TRUE(b.board->state().otaMode); }},
    };
    for (const auto& c : cases) {
        // A new bench for each row keeps the last frame, the log and the board's mode free of what
        // earlier rows did; restarting or OTA mode would otherwise carry over.
        SimBench b;
        b.openLink();
        TBoardCommands commands(b.state, b.shell);
        EXPECT_TRUE(c.run(commands, b)) << c.name;
        EXPECT_EQ(lastFrame(b), c.frame) << c.name;
        c.check(b);
    }
}

TEST(BoardCommands, ReadBoardParamFillsTheLinkSettingsAndNeverLogsThePassword)
{
    SimBench b;
    b.openLink();
    TBoardCommands commands(b.state, b.shell);
    ASSERT_TRUE(commands.ReadBoardParam(2000));
    // One read has to fill two places: the texts land in FBoardParam, while the addresses and
    // ports are also expected in opt.
    EXPECT_EQ(b.state.FBoardParam.WIFI_SSID, "line-3");
    EXPECT_EQ(b.state.FBoardParam.WIFI_PASSWD, "line3-secret");
    EXPECT_EQ(b.state.opt.TCPPort, 5000);
    // This address has its top bit set and turns negative as an int, so the expected value goes
    // through the same conversion.
    EXPECT_EQ(b.state.opt.fTCPServer, int(0xC0A80064u));
    EXPECT_EQ(b.state.opt.TCPServPort, 6000);
    EXPECT_EQ(b.state.opt.TCPServAddr, "3232235521");  // 192.168.0.1 as one decimal number
    // Joining the lines lets the search find the password even inside a longer line, and both the
    // log and the memo are searched.
    EXPECT_FALSE(b.shell.lines.join('\n').contains("line3-secret"));
    EXPECT_FALSE(b.shell.memo.lines.join('\n').contains("line3-secret"));
}

// "If N is 1 the text is empty": an empty network name and password, each
// answered with the sub-command alone, are taken at once, not waited out.
TEST(BoardCommands, ParameterReadAnsweredWithNOneGivesAnEmptyText)
{
    SimBench b{"silent-from=0x03"};  // the reads are answered below, by hand
    b.openLink();
    // Old values are planted so that a field nobody touched cannot pass for one that was cleared.
    b.state.FBoardParam.WIFI_SSID = "old";
    b.state.FBoardParam.WIFI_PASSWD = "old";
    int answered = 0;
    const auto reply = b.clock.createTimer([&] {
        // Each tick answers the reads that have no reply yet. The filter text stops in the middle
        // of a byte: it matches reads such as 03 02 and 03 03, but not 03 71.
        for (const int reads = int(b.framesToBoard().filter("02 00 45 02 03 0").size()); answered < reads; ++answered)
            b.sendToProgram(QByteArray::fromHex("02 00 30 01 03 03 39 0D"));
    });
    reply->start(Millis(20));
    ASSERT_TRUE(TBoardCommands(b.state, b.shell).ReadWifiText(2000));
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(b.state.FBoardParam.WIFI_SSID, "");
    EXPECT_EQ(b.state.FBoardParam.WIFI_PASSWD, "");
    // Well under the 2000 ms allowed for an answer, which shows that the empty text counted as an
    // answer and not as silence.
    EXPECT_LT(b.clock.elapsed(), 1000u);
}

TEST(BoardCommands, OtaStatusCountsOnlyOnceThePcHasJoined)
{
    SimBench b{"join-delay=3000"};
    b.openLink();
    TBoardCommands commands(b.state, b.shell);
    // Unlikely starting values show whether a failed query writes to its outputs; port must still
    // be 1 after the first one.
    uint16_t port = 1;
    uint32_t address = 2;
    EXPECT_FALSE(commands.GetOtaStatus(port, address));
    EXPECT_EQ(port, 1);
    commands.StartOtaMode(2, true);
    // The PC joins after 3000 ms on this bench, so 3500 ms puts the second query safely past that
    // moment.
    b.clock.advance(Millis(3500));
    ASSERT_TRUE(commands.GetOtaStatus(port, address));
    EXPECT_EQ(port, 3232);
    EXPECT_EQ(dottedAddress(address), b.boardIp);
}

TEST(BoardCommands, NackEndsWaitAnswerAtOnceButWaitAnswerCodeOnlyAtItsTimeOut)
{
    SimBench nackTarget{"nack=0x05"};
    nackTarget.openLink();
    // The NACK line is looked for in the memo below, so the link's log is switched on before the
    // command is sent.
    nackTarget.state.TComXDlg->FLogEnabled = 1;
    uint32_t start = nackTarget.clock.tickCount();
    EXPECT_FALSE(TBoardCommands(nackTarget.state, nackTarget.shell).GetTargetId());
    EXPECT_LT(ticksSince(start, nackTarget.clock.tickCount()), 1000u);
    EXPECT_TRUE(nackTarget.shell.memo.lines.contains("NACK 受信"));

    SimBench nackMode{"nack=0x00"};
    nackMode.openLink();
    start = nackMode.clock.tickCount();
    uint16_t mode = 7;
    EXPECT_FALSE(TBoardCommands(nackMode.state, nackMode.shell).GetDLKMode(mode, 3000));
    // The refusal does not end this wait: the full 3000 ms pass before the call fails, and the
    // caller's mode stays as it was.
    EXPECT_GE(ticksSince(start, nackMode.clock.tickCount()), 3000u);
    EXPECT_EQ(mode, 7);
}

TEST(BoardCommands, FailedRomVersionReadLeavesItEmptyButModelNameKeepsItsOldValue)
{
    SimBench rom{"nack=0x90"};
    rom.openLink();
    rom.state.FRomVersion = "old";
    EXPECT_FALSE(TBoardCommands(rom.state, rom.shell).GetRomVersion());
    // After a failure the old version must be gone, so that a stale one is not taken for this
    // board's.
    EXPECT_EQ(rom.state.FRomVersion, "");

    SimBench model{"nack=0x93"};
    model.openLink();
    model.state.FModelName = "old";
    EXPECT_FALSE(TBoardCommands(model.state, model.shell).GetModelName());
    // Here the old text survives, so a caller has to go by the return value to know whether the
    // name is current.
    EXPECT_EQ(model.state.FModelName, "old");
}

TEST(BoardCommands, StartOtaModeReopensAClosedLink)
{
    SimBench b;
    b.openLink();
    // Only the transport is closed; the link object stays in the state, and the command has to
    // open it again by itself.
    b.state.TComXDlg->transport()->close();
    ASSERT_FALSE(b.state.TComXDlg->IsLinkOpen());
    TBoardCommands commands(b.state, b.shell);
    EXPECT_TRUE(commands.StartOtaMode(2, true));
    EXPECT_TRUE(b.state.TComXDlg->IsLinkOpen());
}

TEST(BoardCommands, RequestDumpsAppearOnlyWithTheLinkLogOn)
{
    SimBench b;
    b.openLink();
    TBoardCommands commands(b.state, b.shell);
    commands.ESP32_RestartCmd(2000);
    // The shell's lines pile up during the test, so absence can only be checked before the log is
    // switched on.
    EXPECT_FALSE(b.shell.lines.contains("RESTART_CMD: "));
    b.state.TComXDlg->FLogEnabled = 1;
    // The first command leaves the board restarting, so the clock moves on 3 seconds before the
    // second is sent.
    b.clock.advance(Millis(3000));
    commands.ESP32_RestartCmd(2000);
    EXPECT_TRUE(b.shell.lines.contains("RESTART_CMD: "));
    EXPECT_TRUE(b.shell.lines.contains("02 00 45 01 0A 03 55 0D "));
}
