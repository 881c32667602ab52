#include "moderecord.h"
#include "boardcommands.h"
#include "closerestore.h"
#include "discovery.h"
#include "filefaults.h"
#include "identification.h"
#include "simbench.h"
#include "uploaderfile.h"
#include "statefolder.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace kf;
using kf::test::SimBench;

namespace {
QString recordPath(const SimBench& b)
{
    const QString path = modeRecordPath(b.state.opt.IniPath, b.state.opt.ComPort);
    QDir().mkpath(QFileInfo(path).path());
    return path;
}

// A port's records without their run marks (each run makes its own).
std::vector<ModeRecord> recordsIn(const QString& path, int port = 1)
{
    std::vector<ModeRecord> records = loadModeRecords(path, port).records;
    for (ModeRecord& r : records)
        r.run.clear();
    return records;
}

int logCount(const SimBench& b, const QString& part)
{
    return int(b.shell.lines.filter(part).size());
}

bool logHas(const SimBench& b, const QString& part)
{
    return logCount(b, part) > 0;
}

// The mode words the board was sent, in order ("0x0102").
QStringList modesSent(const SimBench& b)
{
    QStringList modes;
    for (const QString& frame : b.framesToBoard()) {
        const QStringList bytes = frame.split(' ');
        if (bytes.value(3) == "03" && bytes.value(4) == "01")
            modes << "0x" + bytes.value(6) + bytes.value(5);
    }
    return modes;
}

// A board of another kind, killed nowhere: the next start on the same port
// and the same settings as `first`.
void sameSettings(SimBench& next, const SimBench& first)
{
    next.state.opt.IniPath = first.state.opt.IniPath;
}
}  // namespace

TEST(ModeRecord, RecordsSurviveTheirFileAndNoRecordRemovesIt)
{
    QTemporaryDir dir;
    const QString path = modeRecordPath(dir.filePath("KestrelFlashV103.ini"), 7);
    EXPECT_TRUE(path.endsWith("/KestrelFlashV103_mode_COM7.ini"));
    const std::vector<ModeRecord> records{{7, 0x31A7, "XB-RM31 rev.B", 0x0102, "run-a"},
                                          {7, std::nullopt, "odd = ;\n%name", 0x0005, "run-b"}};
    ASSERT_TRUE(saveModeRecords(path, records));
    EXPECT_EQ(loadModeRecords(path, 7).records, records);
    EXPECT_TRUE(loadModeRecords(path, 7).rejected.isEmpty());
    ASSERT_TRUE(saveModeRecords(path, {}));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(loadModeRecords(path, 7).records.empty());
}

// Several ports run as several processes: each writes only its own port's
// file, so no port's save can lose another port's record.
TEST(ModeRecord, EachPortWritesOnlyItsOwnFile)
{
    QTemporaryDir dir;
    TAppState com7, com8;
    kf::test::TestShell shell7{com7}, shell8{com8};
    for (auto [state, port] : {std::pair{&com7, 7}, std::pair{&com8, 8}}) {
        state->opt.IniPath = dir.filePath("KestrelFlashV103.ini");
        state->opt.ComPort = port;
        state->opt.OldDousaMode = uint16_t(0x0100 + port);
    }
    ASSERT_TRUE(RecordModeBeforeChange(com7, shell7));
    QFile file7(modeRecordPath(com7.opt.IniPath, 7));
    ASSERT_TRUE(file7.open(QIODevice::ReadOnly));
    const QByteArray before = file7.readAll();
    file7.close();
    ASSERT_TRUE(RecordModeBeforeChange(com8, shell8));
    com8.FTargetId = 0x31A7;
    com8.FModelName = "XB-RM31 rev.B";
    RecordBoardIdentity(com8);
    EXPECT_EQ(recordsIn(modeRecordPath(com8.opt.IniPath, 8), 8),
              (std::vector<ModeRecord>{{8, 0x31A7, "XB-RM31 rev.B", 0x0108, {}}}));
    DropModeRecord(com8);
    EXPECT_FALSE(QFile::exists(modeRecordPath(com8.opt.IniPath, 8)));
    ASSERT_TRUE(file7.open(QIODevice::ReadOnly));
    EXPECT_EQ(file7.readAll(), before);
}

// The probe records the mode it read before it changes it; identification
// adds the target ID and model name; the restore at close removes the record.
TEST(ModeRecord, ProbeRecordsTheModeBeforeChangingItAndTheRestoreRemovesIt)
{
    SimBench b;
    ASSERT_TRUE(b.discover());
    EXPECT_EQ(b.board->state().modeWord, 0);
    EXPECT_EQ(recordsIn(recordPath(b)), (std::vector<ModeRecord>{{1, std::nullopt, {}, 0x0102, {}}}));
    ASSERT_TRUE(TBoardCommands(b.state, b.shell).GetModelName());
    ASSERT_TRUE(TBoardCommands(b.state, b.shell).GetTargetId());
    RecordBoardIdentity(b.state);
    EXPECT_EQ(recordsIn(recordPath(b)), (std::vector<ModeRecord>{{1, 0x31A7, "XB-RM31 rev.B", 0x0102, {}}}));
    RestoreBoardAtClose(b.state, b.shell);
    EXPECT_EQ(b.board->state().modeWord, 0x0102);
    EXPECT_FALSE(QFile::exists(recordPath(b)));
}

// A run that was killed left the board in USB mode and its record behind: the
// next start finds the board in USB mode and gives the recorded mode back
// before the probe reads it, so the probe finds (and the close restores) the
// true mode, not USB mode.
TEST(ModeRecord, StartGivesTheRecordedModeBackBeforeTheProbeReadsIt)
{
    struct Case {
        const char* name;
        std::optional<uint16_t> recordedId;
        QString model;
    };
    for (const Case& c : {Case{"without target ID", std::nullopt, {}}, Case{"with the board's target ID", 0x31A7, {}},
                          Case{"with the board's ID and model name", 0x31A7, "XB-RM31 rev.B"}}) {
        SCOPED_TRACE(c.name);
        SimBench b{"mode=0x0000"};  // where the killed run left it
        ASSERT_TRUE(saveModeRecords(recordPath(b), {{1, c.recordedId, c.model, 0x0102, "killed-run"}}));
        ASSERT_TRUE(b.discover());
        EXPECT_EQ(b.state.opt.OldDousaMode, 0x0102);
        EXPECT_EQ(logCount(b, "前回の実行で変更されたままの動作モードを戻しました: COM1"), 1);
        RestoreBoardAtClose(b.state, b.shell);
        EXPECT_EQ(b.board->state().modeWord, 0x0102);
        EXPECT_FALSE(QFile::exists(recordPath(b)));
    }
}

// A board found in a mode the tool never leaves a board in has never been
// touched by the port's record (a killed run's board was unplugged, another
// one plugged in): it keeps its own mode, the record stays for its own board
// (the log says so once), and that board, back in USB mode, gets it.
TEST(ModeRecord, BoardFoundInAnotherModeLeavesTheRecordToItsOwnBoard)
{
    SimBench first;  // killed before its target ID was read: board in USB mode, record without ID
    ASSERT_TRUE(first.discover());
    ASSERT_EQ(first.board->state().modeWord, 0);
    const std::vector<ModeRecord> kept = loadModeRecords(recordPath(first), 1).records;
    ASSERT_EQ(recordsIn(recordPath(first)), (std::vector<ModeRecord>{{1, std::nullopt, {}, 0x0102, {}}}));
    first.state.TComXDlg.reset();

    SimBench other{"mode=0x0305"};
    sameSettings(other, first);
    ASSERT_TRUE(other.discover());
    EXPECT_EQ(other.state.opt.OldDousaMode, 0x0305);
    EXPECT_EQ(logCount(other, "I/Fボードが動作モード 0x0305（USBモードではありません）のため、別のI/Fボードの動作モード記録として保持します: "
                              "COM1 動作モード 0x0102"),
              1);
    EXPECT_EQ(modesSent(other), QStringList{"0x0000"});  // the probe's own switch only
    RestoreBoardAtClose(other.state, other.shell);
    EXPECT_EQ(other.board->state().modeWord, 0x0305);
    EXPECT_EQ(loadModeRecords(recordPath(first), 1).records, kept);

    SimBench back{"mode=0x0000"};  // the first board, plugged in again
    sameSettings(back, first);
    ASSERT_TRUE(back.discover());
    EXPECT_EQ(back.state.opt.OldDousaMode, 0x0102);
    RestoreBoardAtClose(back.state, back.shell);
    EXPECT_EQ(back.board->state().modeWord, 0x0102);
    EXPECT_FALSE(QFile::exists(recordPath(first)));
}

// Records of this port that name another board (its ID, its model), or that
// cannot be told apart, are kept and named; nothing of them is sent.
TEST(ModeRecord, RecordsOfOtherBoardsAreKeptAndNamed)
{
    struct Case {
        const char* name;
        std::vector<ModeRecord> records;
        QStringList lines;
    };
    const Case cases[] = {
        {"another target ID or model",
         {{1, 0x1111, {}, 0x0004, "a"}, {1, std::nullopt, "XB-RM32", 0x0003, "b"}},
         {"別のI/Fボードの動作モード記録を保持します: COM1 ID 1111 動作モード 0x0004",
          "別のI/Fボードの動作モード記録を保持します: COM1 XB-RM32 動作モード 0x0003"}},
        {"two boards' records that nothing tells apart",
         {{1, std::nullopt, {}, 0x0102, "a"}, {1, std::nullopt, {}, 0x0105, "b"}},
         {"どのI/Fボードの記録か判別できないため、動作モード記録を保持します: COM1 動作モード 0x0102",
          "どのI/Fボードの記録か判別できないため、動作モード記録を保持します: COM1 動作モード 0x0105"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimBench b{"mode=0x0000"};
        ASSERT_TRUE(saveModeRecords(recordPath(b), c.records));
        ASSERT_TRUE(b.discover());
        EXPECT_EQ(b.state.opt.OldDousaMode, 0x0000);
        for (const QString& line : c.lines)
            EXPECT_EQ(logCount(b, line), 1) << line.toStdString();
        EXPECT_EQ(modesSent(b), QStringList{"0x0000"});
        RestoreBoardAtClose(b.state, b.shell);
        EXPECT_EQ(loadModeRecords(recordPath(b), 1).records, c.records);
    }
}

// What stands in a record file and is no record of the port is never sent:
// a mode word beyond 16 bits, another port, no port, an ID beyond 16 bits.
TEST(ModeRecord, ValuesThatAreNoRecordAreNeverSent)
{
    SimBench b{"mode=0x0000"};
    QFile file(recordPath(b));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Board1]\nComPort=1\nMode=0x1FFFF\n[Board2]\nComPort=3\nMode=0x0102\n[Board3]\nComPort=x\nMode=0x0102\n"
               "[Board4]\nComPort=1\nTargetId=0x10000\nMode=0x0102\n");
    file.close();
    ASSERT_TRUE(b.discover());
    EXPECT_EQ(modesSent(b), QStringList{"0x0000"});
    EXPECT_EQ(b.state.opt.OldDousaMode, 0x0000);
    for (const char* entry : {"[Board1] ComPort=1 Mode=0x1FFFF", "[Board2] ComPort=3 Mode=0x0102",
                              "[Board3] ComPort=x Mode=0x0102", "[Board4] ComPort=1 Mode=0x0102"})
        EXPECT_EQ(logCount(b, QStringLiteral("動作モード記録の値が正しくないため使いません: ") + entry), 1) << entry;
}

// A recorded mode the board refuses at start stays the mode to give back: the
// mode the probe then reads (USB mode, left by the killed run) is not it.
TEST(ModeRecord, RecordedModeThatCannotBeGivenBackAtStartIsGivenBackAtClose)
{
    SimBench b{"nack=0x01", "mode=0x0000"};
    ASSERT_TRUE(saveModeRecords(recordPath(b), {{1, std::nullopt, {}, 0x0102, {}}}));  // a record without its run's mark
    b.discover();
    EXPECT_TRUE(logHas(b, "前回の実行で変更された動作モードを戻せませんでした: COM1"));
    EXPECT_EQ(b.state.opt.OldDousaMode, 0x0102);
    EXPECT_EQ(recordsIn(recordPath(b)), (std::vector<ModeRecord>{{1, std::nullopt, {}, 0x0102, {}}}));
}

// The start could not read the board's ID and kept its record; once
// identification reads the ID, that record's mode is the one to give back,
// and the run's own record (of the mode it read, USB mode) goes.
TEST(ModeRecord, RecordKeptForAnUnreadIdGivesItsModeOnceTheIdIsKnown)
{
    SimBench b{"mode=0x0000", "silent-from=0x05:1"};
    ASSERT_TRUE(saveModeRecords(recordPath(b), {{1, 0x31A7, {}, 0x0102, "killed-run"}}));
    b.openLink();
    RestoreRecordedMode(b.state, b.shell);
    EXPECT_TRUE(logHas(b, "ターゲットIDを読めないため、動作モード記録を保持します: COM1 ID 31A7 動作モード 0x0102"));
    EXPECT_TRUE(b.state.FRecordAwaitsTargetId);
    EXPECT_TRUE(modesSent(b).isEmpty());

    // The probe records the mode it read; identification then reads the ID.
    b.state.opt.OldDousaMode = 0x0000;
    ASSERT_TRUE(RecordModeBeforeChange(b.state, b.shell));
    b.state.FTargetId = 0x31A7;
    RecordBoardIdentity(b.state);
    EXPECT_EQ(b.state.opt.OldDousaMode, 0x0102);
    EXPECT_EQ(loadModeRecords(recordPath(b), 1).records,
              (std::vector<ModeRecord>{{1, 0x31A7, {}, 0x0102, "killed-run"}}));
    DropModeRecord(b.state);
    EXPECT_FALSE(QFile::exists(recordPath(b)));
}

namespace {
using kf::test::StateFolder;

// The settings folder takes no record: a folder stands in its place.
void blockRecordBesideSettings(const SimBench& b)
{
    ASSERT_TRUE(QDir().mkpath(modeRecordPath(b.state.opt.IniPath, b.state.opt.ComPort)));
}

// What a file is, judged without following a link: its kind, a link's
// target, a regular file's bytes.
QString identityOf(const QString& path)
{
    const QFileInfo f(path);
    if (f.isSymLink())
        return "link to " + f.symLinkTarget();
    if (!f.isFile())
        return f.exists() ? "not a regular file" : "nothing";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "unreadable";
    return "file " + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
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
    const QString fallback = fallbackModeRecordPath(killed.state.opt.IniPath, 1);
    EXPECT_EQ(fallback, killed.dir.filePath("state/KestrelFlash/KestrelFlashV103_mode_COM1.ini"));
    EXPECT_EQ(recordsIn(fallback), (std::vector<ModeRecord>{{1, std::nullopt, {}, 0x0102, {}}}));

    // Killed here: the board stays in USB mode. The next start, same folders.
    killed.state.TComXDlg.reset();
    SimBench next{"mode=0x0000"};
    sameSettings(next, killed);
    ASSERT_TRUE(next.discover());
    EXPECT_TRUE(logHas(next, "前回の実行で変更されたままの動作モードを戻しました: COM1"));
    EXPECT_EQ(next.state.opt.OldDousaMode, 0x0102);
    RestoreBoardAtClose(next.state, next.shell);
    EXPECT_EQ(next.board->state().modeWord, 0x0102);
    EXPECT_TRUE(loadModeRecords(fallback, 1).records.empty());
}

// Whatever stands in the record's place and is not the tool's own file (a
// link, a named pipe, a file larger than any record) is left as it is: the
// record goes to the state folder, the log says so, and the close clears
// only the state folder's record.
TEST(ModeRecord, ForeignFileInTheRecordsPlaceIsLeftAsItIs)
{
    struct Case {
        const char* name;
        std::function<bool(const QString& place, const QString& dir)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"a link to a file elsewhere",
         [](const QString& place, const QString& dir) {
#ifdef Q_OS_WIN
             return false;  // a link there is a shortcut file of its own kind
#endif
             QFile target(dir + "/elsewhere.ini");
             return target.open(QIODevice::WriteOnly) && target.write("[Board1]\nComPort=1\nMode=0x0102\n") > 0 &&
                    (target.close(), QFile::link(target.fileName(), place));
         },
         "リンクのため書き込みません"},
        {"a named pipe", [](const QString& place, const QString&) { return kf::test::makeFifo(place); },
         "通常のファイルではないため書き込みません"},
        {"a 2 MB file",
         [](const QString& place, const QString&) {
             QFile big(place);
             return big.open(QIODevice::WriteOnly) && big.write(QByteArray(2 * 1024 * 1024, 'x')) > 0;
         },
         "大きすぎるため書き込みません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimBench b;
        StateFolder state(b.dir.filePath("state"));
        const QString place = recordPath(b);
        if (!c.make(place, b.dir.path())) {
            std::printf("skipped here: %s\n", c.name);
            continue;
        }
        const QString before = identityOf(place);
        ASSERT_TRUE(b.discover());
        EXPECT_EQ(modesSent(b), QStringList{"0x0000"});  // nothing given back from the foreign file
        EXPECT_EQ(logCount(b, "動作モード記録の場所にツールのものではないファイルがあるため、そのままにして状態フォルダーに記録します: " +
                                  QDir::toNativeSeparators(place) + "（" + c.reason + "）"),
                  1);
        const QString fallback = fallbackModeRecordPath(b.state.opt.IniPath, 1);
        EXPECT_EQ(recordsIn(fallback), (std::vector<ModeRecord>{{1, std::nullopt, {}, 0x0102, {}}}));
        RestoreBoardAtClose(b.state, b.shell);
        EXPECT_EQ(b.board->state().modeWord, 0x0102);
        EXPECT_FALSE(QFile::exists(fallback));
        EXPECT_EQ(identityOf(place), before);
    }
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
    b.state.opt.App_ESPOta = test::makeUploaderFile(b.dir.path());  // the uploader is checked first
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
    EXPECT_EQ(recordsIn(recordPath(b)), (std::vector<ModeRecord>{{1, std::nullopt, {}, 0x0102, {}}}));
    b.prompts.messages.clear();
    RestoreBoardAtClose(b.state, b.shell);
    EXPECT_EQ(b.board->state().modeWord, 0x0102);
    EXPECT_TRUE(b.prompts.messages.empty());  // no "stays in USB mode" box
    EXPECT_FALSE(QFile::exists(recordPath(b)));
}
