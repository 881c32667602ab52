// The update run's prompt texts and its diagnostic lines, and the pause after
// a declined prompt, on virtual time against the simulated board.
#include "discovery.h"
#include "msgdlg1.h"
#include "otaupdate.h"
#include "simbench.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace kf;
using kf::test::SimBench;

namespace {
struct Prompt {
    QString caption;
    QString message1;
    QString message2;
};

void prepare(SimBench& b, Prompt& prompt, bool join = true)
{
    b.state.opt.App_ESPOta = KF_ESPOTA_PATH;
    b.state.FOtaAp.Password = "PelicanBox";
    b.state.FOtaPassword = "KW5ZRN4072";
    b.answerPortWindow();
    ASSERT_TRUE(TBoardDiscovery(b.state, b.shell, b.enumerator()).SelectAndOpenPort());
    b.prompts.dialogs.push_back([&prompt, join](QDialog& d) {
        if (auto* msg = qobject_cast<TMsg1Dlg*>(&d))
            prompt = {msg->windowTitle(), msg->lMessage1->text(), msg->lMessage2->text()};
        return join ? QDialog::Accepted : QDialog::Rejected;
    });
    b.prompts.dialogs.push_back([](QDialog&) { return QDialog::Accepted; });  // the result window
}
}  // namespace

TEST(OtaRunLines, AccessPointPromptAsksToJoinAndThenPressOk)
{
    SimBench b;
    Prompt prompt;
    prepare(b, prompt);
    EXPECT_EQ(RunOtaUpdate(b.state, b.shell), OtaOutcome::Written);
    EXPECT_EQ(prompt.caption, "OTA経由のアップデート開始");
    EXPECT_EQ(prompt.message1, "パソコンを以下のWi-Fiアクセスポイント\nに接続してください。");
    EXPECT_EQ(prompt.message2, "接続完了後OKを押してください。\n書き込みが開始されます。");
}

// Each way a run ends leaves its diagnostic line, and every run its time.
TEST(OtaRunLines, EndsLogTheirLineAndTheRunTime)
{
    struct Case {
        const char* name;
        std::vector<const char*> options;
        bool uploaderGone;
        OtaOutcome outcome;
        const char* line;  // nullptr: no NG line
    };
    const Case cases[] = {
        {"written", {}, false, OtaOutcome::Written, nullptr},
        {"no report", {"report=none"}, false, OtaOutcome::TimedOut, "NG: Time Over"},
        // The line names the uploader in use: here one called espota.exe.
        {"uploader gone", {}, true, OtaOutcome::UploaderFailed, "NG: ERROR espota.exe"},
    };
    const QRegularExpression runTime(QStringLiteral("^実行時間: [0-9]+ms$"));
    for (const Case& c : cases) {
        SimBench b(c.options);
        Prompt prompt;
        prepare(b, prompt);
        if (c.uploaderGone)
            b.state.opt.App_ESPOta = b.dir.filePath("gone/espota.exe");
        EXPECT_EQ(RunOtaUpdate(b.state, b.shell), c.outcome) << c.name;
        const QStringList& lines = b.shell.lines;
        EXPECT_EQ(lines.filter(runTime).size(), 1) << c.name;
        EXPECT_TRUE(b.shell.forcedLines.filter(runTime).isEmpty()) << c.name;  // a diagnostic line
        for (const char* ng : {"NG: Time Over", "NG: ERROR espota.exe"}) {
            const bool expected = c.line && QString::fromUtf8(c.line) == QString::fromUtf8(ng);
            EXPECT_EQ(lines.contains(QString::fromUtf8(ng)), expected) << c.name << ": " << ng;
            EXPECT_FALSE(b.shell.forcedLines.contains(QString::fromUtf8(ng))) << c.name;
        }
    }
}

// Declined: the board is restarted out of its update mode, and the run
// gives it 2000 ms before it returns.
TEST(OtaRunLines, DeclinedPromptPausesTwoSecondsAfterTheRestart)
{
    SimBench b;
    Prompt prompt;
    prepare(b, prompt, false);
    EXPECT_EQ(RunOtaUpdate(b.state, b.shell), std::nullopt);
    const auto frames = b.timedFramesToBoard();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().second, "02 00 45 01 0A 03 55 0D");
    const uint64_t after = b.clock.elapsed() - frames.back().first;
    EXPECT_GE(after, 2000u);
    EXPECT_LT(after, 2100u);
}
