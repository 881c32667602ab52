// The production record: one CSV line per board, a spreadsheet's way.
#include "productionrecord.h"

#include "filefaults.h"
#include "linemode.h"
#include "mainwindow.h"
#include "recordkeeper.h"
#include "scriptedprompter.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

using namespace kf;

namespace {

// The three bytes of the UTF-8 byte order mark. Tests count it and skip it by its size, so it
// stays apart from the header.
const QByteArray kBom("\xEF\xBB\xBF");

// A file that cannot be opened reads as empty, so a missing record shows up as a failed comparison
// and not as an error of its own.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A board written without trouble, with cause, station, serial, image hash and run id left unset.
// Tests change what they need; those that tell runs apart must give each one an id.
RunRecord sampleRun()
{
    RunRecord run;
    run.started = QDateTime(QDate(2026, 12, 16), QTime(9, 41, 5), QTimeZone(9 * 3600));
    run.pcName = QStringLiteral("line-pc");
    run.comPort = QStringLiteral("COM7");
    run.modelName = QStringLiteral("XB-RM31 rev.B");
    run.targetId = QStringLiteral("0x31A7");
    run.romBefore = QStringLiteral("1040DLK00");
    run.romAfter = QStringLiteral("1050DLK00");
    run.outcomeCode = 0;
    run.seconds = 42.34;
    return run;
}

struct OutcomeCase {
    int code;
    const char* text;
};

// A run ended by a stop signal is named by it: on Linux by the signal, on
// Windows by the console's event that stands for it (Ctrl+C for SIGINT, the
// console closed for SIGHUP); a number neither names stays a number.
#ifdef Q_OS_WIN
constexpr OutcomeCase kStops[] = {{129, "中断（コンソールの終了）"}, {130, "中断（Ctrl+C）"}, {143, "中断（シグナル 15）"}};
#else
// The codes are 128 plus the signal's number: 1, 2 and 15 give 129, 130 and 143.
constexpr OutcomeCase kStops[] = {{129, "中断（SIGHUP）"}, {130, "中断（SIGINT）"}, {143, "中断（SIGTERM）"}};
#endif
// Taken by position, so 130 must stay second in the lists of both platforms.
constexpr const char* kInterrupted = kStops[1].text;  // 130

}  // namespace

TEST(ProductionRecord, FieldsAreQuotedOnlyWhereRfc4180NeedsIt)
{
    struct Case {
        const char* text;
        const char* field;
    };
    // Two rules meet here. A comma, a quote or a line break puts the field in quotes and doubles
    // the quotes inside. A leading =, +, - or @ gets an apostrophe in front, so that a spreadsheet
    // shows text and does not compute a formula. "+1" needs only the second, the HYPERLINK case
    // both. In "a=b" the sign is not in front, and the Japanese comma is no separator.
    for (const Case c : {Case{"XB-RM31", "XB-RM31"},
                         Case{"", ""},
                         Case{"a,b", "\"a,b\""},
                         Case{"say \"hi\"", "\"say \"\"hi\"\"\""},
                         Case{"two\nlines", "\"two\nlines\""},
                         Case{"cr\r\nlf", "\"cr\r\nlf\""},
                         Case{"\"", "\"\"\"\""},
                         Case{"パスワード「設定」を確認", "パスワード「設定」を確認"},
                         Case{"原因、その他, 続き", "\"原因、その他, 続き\""},
                         Case{"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
                         Case{"+1", "'+1"},
                         Case{"-2+3", "'-2+3"},
                         Case{"@SUM(A1)", "'@SUM(A1)"},
                         Case{"a=b", "a=b"}})
        EXPECT_EQ(csvField(QString::fromUtf8(c.text)), QString::fromUtf8(c.field)) << c.text;
}

TEST(ProductionRecord, TimeCarriesItsOffsetFromUtc)
{
    const QDate day(2026, 12, 16);
    const QTime at(9, 41, 5);
    struct Case {
        int offsetSeconds;
        const char* text;
    };
    // UTC is written as +00:00 and not as Z, so the text keeps one length. The last offset is
    // -19800 seconds: the minus covers hours and minutes together, giving -05:30.
    for (const Case c : {Case{9 * 3600, "2026-12-16T09:41:05+09:00"}, Case{0, "2026-12-16T09:41:05+00:00"},
                         Case{-(5 * 3600 + 30 * 60), "2026-12-16T09:41:05-05:30"}})
        EXPECT_EQ(isoLocalTime(QDateTime(day, at, QTimeZone(c.offsetSeconds))),
                  QString::fromLatin1(c.text));
}

TEST(ProductionRecord, LineHoldsEveryColumnInOrderWithTheCauseWithoutItsHead)
{
    RunRecord run = sampleRun();
    // An empty value still takes its place: the line shows two commas in a row, and the columns
    // after it do not shift.
    run.romAfter.clear();
    run.outcomeCode = 3;
    run.cause = QStringLiteral("原因: I/Fボードがアップロード用パスワードを受け付けませんでした。「設定」→「パスワード設定」で確認してください。");
    // The line break becomes the visible text \x0A before the field is quoted, so here the quotes
    // come from the comma and the inner quotes. A board's record thus stays on one line of the
    // file.
    run.modelName = QStringLiteral("XB-RM31 \"rev,B\"\nline two");
    run.station = QStringLiteral("line-7");
    run.serial = QStringLiteral("=SN0042");
    run.imageSha256 = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    // The id is given with braces but written without them.
    run.runId = QUuid(QStringLiteral("{6f1c2a0e-3b5d-4c7e-9a1f-2d8e4b6c0a15}"));
    // What the board sends is made visible as in the log: no line break, no
    // control character inside a field.
    EXPECT_EQ(QString::fromUtf8(recordLine(run)),
              QStringLiteral("2026-12-16T09:41:05+09:00,line-pc,COM7,\"XB-RM31 \"\"rev,B\"\"\\x0Aline two\",0x31A7,"
                             "1040DLK00,,3,アップローダーのエラー,I/Fボードがアップロード用パスワードを受け付けませんでし"
                             "た。「設定」→「パスワード設定」で確認してください。,42.3,line-7,'=SN0042,"
                             "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08,"
                             "6f1c2a0e-3b5d-4c7e-9a1f-2d8e4b6c0a15\r\n"));
    // These 15 names must keep the order of the fields above. The run id is last, at index 14,
    // where runIdsIn() looks for it.
    EXPECT_EQ(QString::fromUtf8(recordHeader()),
              QStringLiteral("日時,PC名,COMポート,モデル名,ターゲットID,ROMバージョン（前）,ROMバージョン（後）,結果コード,"
                             "結果,原因,所要時間（秒）,ステーション,シリアル番号,イメージSHA-256,実行ID\r\n"));
}

TEST(ProductionRecord, OutcomeTextsNameEveryExitCode)
{
    // 10 stands for a code without a text of its own, and 137 for 128 plus 9, a signal that is
    // given by number.
    std::vector<OutcomeCase> cases{{0, "書き込み完了"}, {4, "書き込み開始せず（アクセスポイント情報なし、キャンセル）"},
                                   {16, "識別失敗: 対応外のモデル"}, {5, "書き込めなかったI/Fボードあり"},
                                   {6, "記録ファイルに書き込めない"}, {7, "シリアル番号なし"}, {8, "異常終了"},
                                   {9, "サーバーに送れていない記録あり"}, {10, "不明"}, {137, "中断（シグナル 9）"}};
    cases.insert(cases.end(), std::begin(kStops), std::end(kStops));
    for (const OutcomeCase& c : cases)
        EXPECT_EQ(outcomeText(c.code), QString::fromUtf8(c.text)) << c.code;
}

TEST(ProductionRecord, ByteOrderMarkAndHeaderStartOnlyANewOrEmptyFile)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        const char* before;  // nullptr: no file
        bool headed;
    };
    // No file and an empty file are both begun with mark and header. A file with anything in it is
    // only added to, even if its first line is no header.
    for (const Case c : {Case{"new.csv", nullptr, true}, Case{"empty.csv", "", true},
                         Case{"kept.csv", "old line\r\n", false}}) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        // The inner block closes the file before the record appends to it. An empty text still
        // creates a file; only nullptr leaves it out.
        if (c.before) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.before);
        }
        const ProductionRecord record(path);
        RunRecord first = sampleRun();
        RunRecord second = sampleRun();
        second.outcomeCode = 16;
        second.modelName = QStringLiteral("XB-RM32");
        EXPECT_FALSE(record.append(first)) << c.name;
        EXPECT_FALSE(record.append(second)) << c.name;
        const QByteArray expected = (c.headed ? kBom + recordHeader() : QByteArray(c.before)) + recordLine(first) +
                                    recordLine(second);
        EXPECT_EQ(readAll(path), expected) << c.name;
        // The two appends open the file one after the other, and the second must see that it is
        // already begun.
        EXPECT_EQ(readAll(path).count(kBom), c.headed ? 1 : 0) << c.name;
    }
}

TEST(ProductionRecord, FileThatCannotBeWrittenGivesAWarningAndNoHang)
{
    QTemporaryDir dir;
    // Opening a named pipe for writing waits until somebody reads it. Nobody does here, so a plain
    // open would hang the test and, on a line, the tool.
    const QString fifo = dir.filePath(QStringLiteral("pipe.csv"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.csv")));
    QStringList paths{dir.filePath(QStringLiteral("missing/records.csv")), dir.filePath(QStringLiteral("folder.csv"))};
    if (test::makeFifo(fifo))  // where the file system has named pipes
        paths << fifo;
    for (const QString& path : paths) {
        const auto warning = ProductionRecord(path).append(sampleRun());
        ASSERT_TRUE(warning) << path.toStdString();
        EXPECT_TRUE(warning->startsWith(QStringLiteral("記録ファイルに書き込めませんでした: ") + path))
            << warning->toStdString();
    }
}

TEST(ProductionRecord, WindowLogsTheWarningAndKeepsTheRunsCode)
{
    QTemporaryDir dir;
    TQS7DLKProgAppForm form(dir.filePath(QStringLiteral("KestrelFlashV103")));
    // The folder is not made by the test, yet the record is read from it below: the program has to
    // create it.
    EXPECT_EQ(form.RecordPath, QDir(dir.path()).filePath(QStringLiteral("KestrelFlash/records.csv")));

    form.State.opt.ComPort = 7;
    form.State.FModelName = QStringLiteral("XB-RM31 rev.B");
    form.State.FTargetId = 0x31A7;
    form.State.FCauseLine = QStringLiteral("原因: something, \"quoted\"");
    // Both passwords are set so that the checks below have something to find if one ever reached
    // the record.
    form.State.FOtaAp.Password = QStringLiteral("PelicanBox");
    form.State.FOtaPassword = QStringLiteral("KW5ZRN4072");
    TQS7DLKProgAppForm::RunStart start;
    start.romBefore = QStringLiteral("1040DLK00");
    form.RecordRun(start, 1);
    const QByteArray written = readAll(form.RecordPath);
    EXPECT_TRUE(written.startsWith(kBom + recordHeader()));
    // What is left after mark and header is the one line of this run.
    const QString line = QString::fromUtf8(written.mid(kBom.size() + recordHeader().size()));
    // The two commas after 1040DLK00 are the version after the upload, which is unknown here. The
    // cause comes without its head and in quotes, as it holds a comma.
    EXPECT_TRUE(line.contains(QStringLiteral(",COM7,XB-RM31 rev.B,0x31A7,1040DLK00,,1,中止（失敗の報告、バージョン不一致、接続なし）,"
                                             "\"something, \"\"quoted\"\"\",")))
        << line.toStdString();
    // Never a password, whatever the run held.
    EXPECT_FALSE(written.contains("PelicanBox"));
    EXPECT_FALSE(written.contains("KW5ZRN4072"));

    test::ScriptedPrompter prompts;
    // Messages go to the scripted prompter from here on, so none waits for a click and they can be
    // counted below.
    PrompterOverride usePrompts(prompts);
    // This folder is missing and is not created, so the line cannot be written.
    form.RecordPath = dir.filePath(QStringLiteral("missing/records.csv"));
    RecordState kept;
    form.RecordRun(start, 0, &kept);
    EXPECT_TRUE(form.Memo1->toPlainText().contains(QStringLiteral("記録ファイルに書き込めませんでした: ") +
                                                   form.RecordPath));
    // Not reported as recorded: the log and, in the windows, a message say it waits.
    EXPECT_FALSE(kept.fileWritten);
    // The count is 1 because the first run went into its file and left nothing waiting.
    EXPECT_EQ(kept.fileKept, 1);
    EXPECT_TRUE(form.Memo1->toPlainText().contains(QStringLiteral("この記録は保留しました（未記録 1 件）")));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.messages[0].text.contains(QStringLiteral("保留")));
}

namespace {
// Gives the run ids in the file's order. mid(1) drops the header together with the byte order mark
// in front of it. value(14) gives an empty text for a row that is too short, where an index would
// be out of range.
QStringList runIdsIn(const QString& path)
{
    QStringList ids;
    for (const QStringList& row : csvRows(QString::fromUtf8(readAll(path))).mid(1))
        ids << row.value(14);
    return ids;
}
}  // namespace

// A line the record file does not take now (here its folder is missing) is
// kept on the station's disk and written before the next run's, in order;
// none is lost or written twice.
TEST(RecordKeeper, LineNotTakenNowIsWrittenLaterInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("share/records.csv"));
    RecordKeeper keeper(dir.filePath(QStringLiteral("outbox")));
    std::vector<RunRecord> runs(4, sampleRun());
    for (RunRecord& run : runs)
        run.runId = QUuid::createUuid();
    // Only this run has a serial, so the set checked below can come from nowhere but the waiting
    // lines.
    runs[1].serial = QStringLiteral("SN000002");

    // The count is of all lines waiting, so it goes 1, 2 and does not restart with each call.
    for (int i = 0; i < 2; ++i) {
        const RecordState state = keeper.keep(path, runs[size_t(i)]);
        EXPECT_FALSE(state.fileWritten);
        EXPECT_EQ(state.fileKept, i + 1);
        EXPECT_FALSE(state.server);
    }
    // A kept line's serial counts as written for the serial check.
    EXPECT_EQ(keeper.writtenSerials(path), std::set<QString>{QStringLiteral("SN000002")});
    // A keeper of another process of the station sees the same lines.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("share")));
    // The folder is there now. One call writes the two waiting lines and then its own, which
    // leaves 0 waiting.
    const RecordState third = RecordKeeper(dir.filePath(QStringLiteral("outbox"))).keep(path, runs[2]);
    EXPECT_TRUE(third.fileWritten);
    EXPECT_EQ(third.fileKept, 0);
    // The first keeper took in two lines that the other one has since written. It must not write
    // them again, which the comparison of ids below would show as doubles.
    EXPECT_TRUE(keeper.keep(path, runs[3]).fileWritten);
    QStringList expected;
    for (const RunRecord& run : runs)
        expected << runIdText(run.runId);
    EXPECT_EQ(runIdsIn(path), expected);
    EXPECT_EQ(keeper.outbox().count(OutboxQueue::File), 0);
}

// The station's own disk full under both the record and the outbox: the line
// stays in memory and goes in, in order, once there is room again.
TEST(RecordKeeper, FullDiskKeepsTheLineInMemoryUntilThereIsRoom)
{
    QTemporaryDir dir;
    const auto small = test::SmallFileSystem::mount(dir.path());
    if (!small)
        GTEST_SKIP() << "mounting a small file system needs root";
    const QString path = dir.filePath(QStringLiteral("records.csv"));
    RecordKeeper keeper(dir.filePath(QStringLiteral("outbox")));
    RunRecord first = sampleRun(), second = sampleRun();
    first.runId = QUuid::createUuid();
    second.runId = QUuid::createUuid();
    const QString filler = dir.filePath(QStringLiteral("filler"));
    {
        QFile fill(filler);
        ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // QFile buffers, so write() alone can still succeed on a full disk. Only the flush makes
        // the lack of room show and ends the loop.
        while (fill.write(block) == block.size() && fill.flush()) {
        }
    }
    for (const RunRecord& run : {first, second}) {
        const RecordState full = keeper.keep(path, run);
        EXPECT_FALSE(full.fileWritten);
        // With record and outbox both refusing, memory is the last place for the line. The warning
        // has to say so, because such a line is lost if the program ends.
        EXPECT_TRUE(full.warnings.join(QLatin1Char('\n')).contains(QStringLiteral("メモリー")))
            << full.warnings.join(QLatin1Char('\n')).toStdString();
    }
    QFile::remove(filler);
    RunRecord third = sampleRun();
    third.runId = QUuid::createUuid();
    // It must be the same keeper, as the two lines exist nowhere else. Its own line goes in after
    // them.
    EXPECT_TRUE(keeper.keep(path, third).fileWritten);
    EXPECT_EQ(runIdsIn(path), (QStringList{runIdText(first.runId), runIdText(second.runId), runIdText(third.runId)}));
}

// The run's time ends with its result; how long its window stayed open
// does not count.
TEST(ProductionRecord, DurationEndsAtTheResult)
{
    QTemporaryDir dir;
    VirtualClock clock(1000);
    // The virtual clock has to be in place before the form and the start are made, or the start
    // would be taken from the real one.
    ClockOverride use(clock);
    TQS7DLKProgAppForm form(dir.filePath(QStringLiteral("KestrelFlashV103")));
    const TQS7DLKProgAppForm::RunStart start;
    clock.advance(Millis(12300));
    form.State.FResultTick = clock.tickCount();
    clock.advance(Millis(95000));  // the result window stays open
    // The result stood at 12.3 s, and the 95 s after it are left out.
    form.RecordRun(start, 1);
    form.State.FResultTick.reset();  // a run without a result window: up to now
    // Without a result tick the run lasts until this call: 12.3 + 95 = 107.3 s.
    form.RecordRun(start, 12);
    const QStringList lines = QString::fromUtf8(readAll(form.RecordPath)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    // The empty field in front is the cause. It ties the figure to the duration's column.
    EXPECT_TRUE(lines[1].contains(QStringLiteral(",,12.3,"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral(",,107.3,"))) << lines[2].toStdString();
}

TEST(ProductionRecord, TallyCountsBoardsByOutcome)
{
    // Whatever is not code 0 counts as NG: 2 + 1 + 1 = 4 boards, of which 2 are OK and 2 NG. The
    // lines follow in the order of the codes.
    EXPECT_EQ(tallyLines({{0, 2}, {1, 1}, {130, 1}}),
              QStringList({QStringLiteral("集計: 4台 OK 2 / NG 2"), QStringLiteral("  OK 0 書き込み完了: 2台"),
                           QStringLiteral("  NG 1 中止（失敗の報告、バージョン不一致、接続なし）: 1台"),
                           QStringLiteral("  NG 130 %1: 1台").arg(QString::fromUtf8(kInterrupted))}));
    // Boards whose line waits in the outbox, rows the line's server has not taken yet.
    EXPECT_EQ(tallyLines({{0, 1}}, 1, 3).mid(2),
              QStringList({QStringLiteral("  記録ファイルに未記録（保留中）: 1台"), QStringLiteral("  サーバーへ未送信（保留中）: 3件")}));
}
