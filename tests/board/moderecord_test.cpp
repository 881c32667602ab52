#include "moderecord.h"
#include "boardcommands.h"
#include "closerestore.h"
#include "discovery.h"
#include "identification.h"
#include "simbench.h"
#include "statefolder.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace kf;
using kf::test::SimBench;

namespace {
QString recordPath(const SimBench& b)
{
    const QString path = modeRecordPath(b.state.opt.IniPath);
    QDir().mkpath(QFileInfo(path).path());
    return path;
}

bool logHas(const SimBench& b, const QString& part)
{
    for (const QString& line : b.shell.lines)
        if (line.contains(part))
            return true;
    return false;
}
}  // namespace

TEST(ModeRecord, RecordsSurviveTheirFileAndNoRecordRemovesIt)
{
    QTemporaryDir dir;
    const QString path = modeRecordPath(dir.filePath("KestrelFlashV103.ini"));
    EXPECT_TRUE(path.endsWith("/KestrelFlashV103_mode.ini"));
    const std::vector<ModeRecord> records{{7, 0x31A7, 0x0102}, {3, std::nullopt, 0x0005}};
    ASSERT_TRUE(saveModeRecords(path, records));
    EXPECT_EQ(loadModeRecords(path), records);
    ASSERT_TRUE(saveModeRecords(path, {}));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(loadModeRecords(path).empty());
}

// The probe records the mode it read before it changes it; identification
// adds the target ID; the restore at close removes the record.
TEST(ModeRecord, ProbeRecordsTheModeBeforeChangingItAndTheRestoreRemovesIt)
{
    SimBench b;
    ASSERT_TRUE(b.discover());
    EXPECT_EQ(b.board->state().modeWord, 0);
    EXPECT_EQ(loadModeRecords(recordPath(b)), (std::vector<ModeRecord>{{1, std::nullopt, 0x0102}}));
    ASSERT_TRUE(TBoardCommands(b.state, b.shell).GetTargetId());
    RecordTargetId(b.state);
    EXPECT_EQ(loadModeRecords(recordPath(b)), (std::vector<ModeRecord>{{1, 0x31A7, 0x0102}}));
    RestoreBoardAtClose(b.state, b.shell);
    EXPECT_EQ(b.board->state().modeWord, 0x0102);
    EXPECT_FALSE(QFile::exists(recordPath(b)));
}

// A run that was killed left the board in USB mode and its record behind: the
// next start gives the recorded mode back before the probe reads it, so the
// probe finds (and the close restores) the true mode, not USB mode.
TEST(ModeRecord, StartGivesTheRecordedModeBackBeforeTheProbeReadsIt)
{
    struct Case {
        const char* name;
        std::optional<uint16_t> recordedId;
    };
    for (const Case& c :
         {Case{"without target ID", std::nullopt}, Case{"with the board's target ID", 0x31A7}}) {
        SCOPED_TRACE(c.name);
        SimBench b{"mode=0x0000"};  // where the killed run left it
        ASSERT_TRUE(saveModeRecords(recordPath(b), {{1, c.recordedId, 0x0102}}));
        ASSERT_TRUE(b.discover());
        EXPECT_EQ(b.state.opt.OldDousaMode, 0x0102);
        EXPECT_TRUE(logHas(b, "前回の実行で変更されたままの動作モードを戻しました: COM1"));
        RestoreBoardAtClose(b.state, b.shell);
        EXPECT_EQ(b.board->state().modeWord, 0x0102);
        EXPECT_FALSE(QFile::exists(recordPath(b)));
    }
}

// Records of another port, or of another board on this port, are kept and named.
TEST(ModeRecord, RecordsOfOtherBoardsAreKeptAndNamed)
{
    SimBench b;
    const std::vector<ModeRecord> others{{5, std::nullopt, 0x0003}, {1, 0x1111, 0x0004}};
    ASSERT_TRUE(saveModeRecords(recordPath(b), others));
    ASSERT_TRUE(b.discover());
    EXPECT_EQ(b.state.opt.OldDousaMode, 0x0102);
    EXPECT_TRUE(logHas(b, "別のI/Fボードの動作モード記録を保持します: COM5 動作モード 0x0003"));
    EXPECT_TRUE(logHas(b, "別のI/Fボードの動作モード記録を保持します: COM1 ID 1111 動作モード 0x0004"));
    RestoreBoardAtClose(b.state, b.shell);
    EXPECT_EQ(loadModeRecords(recordPath(b)), others);
}

// A recorded mode the board refuses at start stays the mode to give back: the
// mode the probe then reads (USB mode, left by the killed run) is not it.
TEST(ModeRecord, RecordedModeThatCannotBeGivenBackAtStartIsGivenBackAtClose)
{
    SimBench b{"nack=0x01", "mode=0x0000"};
    ASSERT_TRUE(saveModeRecords(recordPath(b), {{1, std::nullopt, 0x0102}}));
    b.discover();
    EXPECT_TRUE(logHas(b, "前回の実行で変更された動作モードを戻せませんでした: COM1"));
    EXPECT_EQ(b.state.opt.OldDousaMode, 0x0102);
    EXPECT_EQ(loadModeRecords(recordPath(b)).size(), 1u);
}

// The start could not read the board's ID and kept its record; once
// identification reads the ID, that record's mode is the one to give back,
// and the run's own record (of the mode it read, USB mode) goes.
TEST(ModeRecord, RecordKeptForAnUnreadIdGivesItsModeOnceTheIdIsKnown)
{
    QTemporaryDir dir;
    TAppState state;
    state.opt.IniPath = dir.filePath("KestrelFlashV103.ini");
    state.opt.ComPort = 7;
    state.opt.OldDousaMode = 0x0000;
    state.FModeRecorded = true;
    state.FTargetId = 0x31A7;
    const QString path = modeRecordPath(state.opt.IniPath);
    ASSERT_TRUE(saveModeRecords(path, {{7, 0x31A7, 0x0102}, {7, std::nullopt, 0x0000}, {3, std::nullopt, 0x0005}}));
    RecordTargetId(state);
    EXPECT_EQ(state.opt.OldDousaMode, 0x0102);
    EXPECT_EQ(loadModeRecords(path), (std::vector<ModeRecord>{{7, 0x31A7, 0x0102}, {3, std::nullopt, 0x0005}}));
    DropModeRecord(state);
    EXPECT_EQ(loadModeRecords(path), (std::vector<ModeRecord>{{3, std::nullopt, 0x0005}}));
}

namespace {
using kf::test::StateFolder;

// The settings folder takes no record: a folder stands in its place.
void blockRecordBesideSettings(const SimBench& b)
{
    ASSERT_TRUE(QDir().mkpath(modeRecordPath(b.state.opt.IniPath)));
}
}  // namespace

// The settings folder refuses the record: it goes to the user's state
// folder before the board is switched, and a start after a kill finds it
// there and gives the mode back.
TEST(ModeRecord, RecordTheSettingsFolderRefusesGoesToTheStateFolderAndComesBack)
{
    SimBench killed;
    StateFolder state(killed.dir.filePath("state"));
    blockRecordBesideSettings(killed);
    ASSERT_TRUE(killed.discover());
    EXPECT_EQ(killed.board->state().modeWord, 0);
    const QString fallback = fallbackModeRecordPath(killed.state.opt.IniPath);
    EXPECT_EQ(fallback, killed.dir.filePath("state/KestrelFlash/KestrelFlashV103_mode.ini"));
    EXPECT_EQ(loadModeRecords(fallback), (std::vector<ModeRecord>{{1, std::nullopt, 0x0102}}));

    // Killed here: the board stays in USB mode. The next start, same folders.
    killed.state.TComXDlg.reset();
    SimBench next{"mode=0x0000"};
    next.state.opt.IniPath = killed.state.opt.IniPath;
    ASSERT_TRUE(next.discover());
    EXPECT_TRUE(logHas(next, "前回の実行で変更されたままの動作モードを戻しました: COM1"));
    EXPECT_EQ(next.state.opt.OldDousaMode, 0x0102);
    RestoreBoardAtClose(next.state, next.shell);
    EXPECT_EQ(next.board->state().modeWord, 0x0102);
    EXPECT_TRUE(loadModeRecords(fallback).empty());
}

// No place takes the record: the board's mode is read and nothing else is
// sent, no rescue is offered, the start ends with its message, and the
// close sends nothing either.
TEST(ModeRecord, NoPlaceForTheRecordLeavesTheBoardAsItWas)
{
    SimBench b;
    QFile blocker(b.dir.filePath("state"));  // a file where the state folder would be made
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    StateFolder state(blocker.fileName());
    blockRecordBesideSettings(b);
    b.answerPortWindow();
    EXPECT_EQ(IdentifyBoard(b.state, b.shell, b.enumerator()), IdentifyResult::ModeUnrecorded);
    for (const QString& frame : b.framesToBoard())
        EXPECT_EQ(frame.split(' ').value(4), "00") << frame.toStdString();  // mode reads only
    ASSERT_EQ(b.prompts.messages.size(), 1u);
    EXPECT_TRUE(b.prompts.messages[0].text.startsWith("I/Fボードの動作モードを記録できないため、I/Fボードには何も書き込まずに終了します。"));
    EXPECT_TRUE(logHas(b, "動作モードの記録を書けません: "));
    const int sent = b.framesToBoard().size();
    RestoreBoardAtClose(b.state, b.shell);
    EXPECT_EQ(b.framesToBoard().size(), sent);
    EXPECT_EQ(b.board->state().modeWord, 0x0102);
}

// A flaky line: the mode was read and the board switched, then the parameter
// read failed and the USB-mode rescue was accepted. The mode read stays the
// one to give back (on disk too, should the run be killed), and the close
// gives it back instead of leaving the board in USB mode.
TEST(ModeRecord, UsbModeRescueAfterTheModeWasReadKeepsAndGivesBackThatMode)
{
    SimBench b{"nack=0x03:0x44:2", "nack-times=1"};  // the password read, once
    b.prompts.answers.push_back(MsgAnswer::Yes);
    ASSERT_TRUE(b.discover());
    EXPECT_EQ(b.state.fUseUsbOta, 1);
    EXPECT_EQ(b.board->state().modeWord, 0);
    EXPECT_EQ(b.state.opt.OldDousaMode, 0x0102);
    EXPECT_EQ(loadModeRecords(recordPath(b)), (std::vector<ModeRecord>{{1, std::nullopt, 0x0102}}));
    b.prompts.messages.clear();
    RestoreBoardAtClose(b.state, b.shell);
    EXPECT_EQ(b.board->state().modeWord, 0x0102);
    EXPECT_TRUE(b.prompts.messages.empty());  // no "stays in USB mode" box
    EXPECT_FALSE(QFile::exists(recordPath(b)));
}
