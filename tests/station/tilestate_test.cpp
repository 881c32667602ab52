// What the station window reads of a port's events, and the station's tally.
#include "stationtally.h"
#include "stationwindow.h"
#include "tilestate.h"

#include <gtest/gtest.h>

using namespace kf;

namespace {
PortEvent event(const char* json)
{
    const auto e = parsePortEvent(QByteArray(json));
    EXPECT_TRUE(e) << json;
    return e.value_or(PortEvent{});
}
}  // namespace

// Events are read tolerantly: unknown keys and values of another type are
// ignored; a line that is no event is none.
TEST(PortEvents, AreReadTolerantly)
{
    const auto e = parsePortEvent(R"({"event":"progress","percent":40,"port":"COM3","runId":"x","time":"t"})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->event, "progress");
    EXPECT_EQ(e->port, "COM3");
    EXPECT_EQ(e->integer("percent"), 40);
    const auto odd = parsePortEvent(R"({"event":"progress","percent":"40","seconds":1.5})");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->integer("percent"), std::nullopt);
    EXPECT_EQ(odd->integer("seconds"), std::nullopt);
    EXPECT_EQ(odd->number("seconds"), 1.5);
    EXPECT_EQ(odd->text("percent"), "40");
    EXPECT_EQ(odd->port, QString());
    for (const char* notAnEvent : {"", "COM Port : COM3", "[1,2]", R"({"phase":"upload"})", R"({"event":7})", "{\"event\""})
        EXPECT_FALSE(parsePortEvent(QByteArray(notAnEvent))) << notAnEvent;
}

// One board's run as its events tell it: identification, the upload with
// its time left, the result with its figures; the next board clears them.
TEST(TileStates, FollowABoardsRun)
{
    TileState t;
    t.started();
    EXPECT_EQ(t.activity, TileActivity::Starting);
    t.apply(event(R"({"event":"phase","phase":"identify"})"), 0);
    t.apply(event(R"({"event":"board","model":"XB-RM31 rev.B","romVersion":"1040DLK00","targetId":"0x31A7"})"), 0);
    t.apply(event(R"({"event":"phase","phase":"wifi-turn"})"), 0);
    EXPECT_EQ(t.activityText(), "Wi-Fiの順番を待っています（他のポートが使用中）");
    t.apply(event(R"({"event":"phase","phase":"upload"})"), 1000);
    EXPECT_EQ(t.activityText(), "書き込み中");
    t.apply(event(R"({"event":"progress","percent":1})"), 10'000);
    EXPECT_EQ(t.secondsLeft, std::nullopt);  // no rate from one figure
    t.apply(event(R"({"event":"progress","percent":26})"), 15'000);
    EXPECT_EQ(t.percent, 26);
    EXPECT_EQ(t.secondsLeft, 15);  // 25 % in 5 s, 74 % to go
    const auto result = t.apply(
        event(R"({"event":"result","code":0,"ok":true,"outcome":"書き込み完了","cause":null,"seconds":8.3,)"
              R"("romBefore":"1040DLK00","romAfter":"1050DLK00","serial":"SN7","unsent":3,"record":"queued"})"),
        20'000);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->ok);
    EXPECT_EQ(result->serial, "SN7");
    EXPECT_EQ(t.verdict, Verdict::Ok);
    EXPECT_EQ(t.romAfter, "1050DLK00");
    EXPECT_EQ(t.cycleSeconds, 8.3);
    EXPECT_EQ(t.unsent, 3);
    EXPECT_EQ(t.activity, TileActivity::WaitingBoard);
    EXPECT_EQ(t.activityText(), "次のボードを接続してください");
    t.apply(event(R"({"event":"phase","phase":"identify"})"), 30'000);
    EXPECT_EQ(t.verdict, Verdict::None);
    EXPECT_EQ(t.romAfter, QString());
    EXPECT_EQ(t.percent, -1);
}

// An NG keeps its cause; a process that crashed is NG with the signal named;
// one stopped on request between boards keeps the last board's verdict.
TEST(TileStates, NgAndTheProcessesEnd)
{
    struct Case {
        const char* name;
        std::vector<const char*> events;
        int code;
        std::optional<int> signal;
        bool asked;
        Verdict verdict;
        const char* causeHas;
    };
    for (const Case& c : std::vector<Case>{
             {"ng result", {R"({"event":"phase","phase":"report"})", R"({"event":"result","code":1,"ok":false,"outcome":"中断","cause":"I/Fボードとの接続が切れました"})"}, 143, {}, true, Verdict::Ng, "接続が切れました"},
             {"crash mid-upload", {R"({"event":"phase","phase":"upload"})"}, 11, 11, false, Verdict::Ng, "シグナル 11"},
             {"stopped waiting", {R"({"event":"result","code":0,"ok":true,"outcome":"書き込み完了"})"}, 143, {}, true, Verdict::Ok, ""},
             {"ended mid-board", {R"({"event":"phase","phase":"identify"})"}, 12, {}, false, Verdict::Ng, "終了コード 12"},
             {"end before any board", {R"({"event":"end","code":18,"boards":0})"}, 18, {}, false, Verdict::Ng, "終了コード 18"},
             {"end with a reason", {R"({"event":"end","code":6,"reason":"記録ファイルに書き込めません"})"}, 6, {}, false, Verdict::Ng, "記録ファイル"},
         }) {
        TileState t;
        t.started();
        for (const char* e : c.events)
            t.apply(event(e), 0);
        const bool ng = t.ended(c.code, c.signal, c.asked);
        // Only an end that took the board's result with it is an NG of its own.
        EXPECT_EQ(ng, c.signal.has_value() || std::string(c.name) == "ended mid-board") << c.name;
        EXPECT_EQ(t.activity, TileActivity::Ended) << c.name;
        EXPECT_EQ(t.verdict, c.verdict) << c.name;
        EXPECT_TRUE(t.cause.contains(QString::fromUtf8(c.causeHas))) << c.name << ": " << t.cause.toStdString();
    }
}

// A question waits at the window until answered there or by the port.
TEST(TileStates, QuestionsWaitForTheWindow)
{
    TileState t;
    t.apply(event(R"({"event":"phase","phase":"join"})"), 0);
    t.apply(event(R"({"event":"ask","kind":"confirm","text":"接続完了後OKを押してください。"})"), 0);
    EXPECT_EQ(t.activity, TileActivity::Asking);
    t.apply(event(R"({"event":"question","text":"接続完了後OKを押してください。","answer":"yes"})"), 0);
    EXPECT_EQ(t.activity, TileActivity::Running);
    t.apply(event(R"({"event":"ask","kind":"text","text":"シリアル番号を読み取ってください:"})"), 0);
    EXPECT_EQ(t.activity, TileActivity::WaitingScan);
    EXPECT_EQ(t.activityText(), "シリアル番号を読み取ってください:");
}

// OK and NG count runs; the first-pass yield counts boards, their first
// run only; the rate needs a minute of running.
TEST(StationTallies, CountRunsAndFirstPasses)
{
    StationTally tally;
    EXPECT_EQ(tally.text(0), "OK 0 / NG 0　直行率 —　— 台/時");
    tally.startedAt(1000);
    tally.add({true, "A"}, false);
    tally.add({false, "B"}, false);
    tally.add({true, "B"}, false);  // the same serial again: a retry of B
    tally.add({false, {}}, false);
    tally.add({true, {}}, true);    // the retry button
    EXPECT_EQ(tally.ok(), 3);
    EXPECT_EQ(tally.ng(), 2);
    ASSERT_TRUE(tally.firstPassYield());
    EXPECT_DOUBLE_EQ(*tally.firstPassYield(), 1.0 / 3);
    EXPECT_EQ(tally.boardsPerHour(30'000), std::nullopt);
    EXPECT_DOUBLE_EQ(*tally.boardsPerHour(1000 + 360'000), 30.0);  // 3 in 6 minutes
    EXPECT_EQ(tally.text(1000 + 360'000), "OK 3 / NG 2　直行率 33.3%　30.0 台/時");
}

// The person at the window joins by hand, so the prompt shows the
// password the port's process masked; the port comes first.
TEST(StationPrompts, AccessPointPromptNamesThePortAndShowsThePassword)
{
    EXPECT_EQ(accessPointPromptText("COM4", "join\nSSID      : XB-RM31-OTA\nPassword  : ********\nthen OK", "Pelican"),
              "【COM4】\njoin\nSSID      : XB-RM31-OTA\nPassword  : Pelican\nthen OK");
    EXPECT_EQ(accessPointPromptText("COM4", "SSID      : ********", "x"), "【COM4】\nSSID      : ********");
}
