// What a production line reads of the tool: the log on a pipe, the JSON
// events, the serial numbers scanned and found in the record.
#include "jsonevents.h"
#include "productionrecord.h"
#include "serialprompt.h"
#include "terminalecho.h"
#include "uploaderoutput.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace kf;

namespace {

// The upload's bar as the uploader redraws it, at every percent.
QStringList progressBars()
{
    // The index of a text is its percent, so mid(0, 48) ends at 47 %. The bar is 20 cells wide and
    // percent / 5 rounds down: 47 gives 9 signs and 11 blanks. The blank after the % sign is part
    // of the text and turns up again in the terminal's output.
    QStringList bars;
    for (int percent = 0; percent <= 100; ++percent)
        bars << QStringLiteral("Uploading: [%1%2] %3% ")
                    .arg(QString(percent / 5, QLatin1Char('=')), QString(20 - percent / 5, QLatin1Char(' ')))
                    .arg(percent);
    return bars;
}

// Puts the live texts between two plain lines, so that a test sees how a live line is parted from
// its neighbours. With endByNull false the list must not be empty, as its last text is read again
// for the end.
QString echoed(bool redraw, const QStringList& live, bool endByNull)
{
    // Declared before the echo, which writes into it by reference, so that it outlives the echo.
    QString out;
    TerminalEcho echo([&out](const QString& text) { out += text; }, redraw);
    echo.line(QStringLiteral("Connection: 812ms"));
    for (const QString& text : live)
        echo.live(text, true);
    // A live line can end with no text of its own or with its last text once more. Both must come
    // out the same: the repeated text must not put a second 100 % line on the pipe.
    if (endByNull)
        echo.live(QString(), false);
    else
        echo.live(live.back(), false);
    echo.line(QStringLiteral("OK"));
    return out;
}

}  // namespace

TEST(TerminalEcho, PipeGetsOneProgressLinePerTenthAndNoCarriageReturn)
{
    // Runs the same upload through both kinds of end.
    for (const bool endByNull : {false, true}) {
        const QString out = echoed(false, progressBars(), endByNull);
        EXPECT_FALSE(out.contains(QLatin1Char('\r')));
        // The text ends with a line break, so a plain split would add an empty last entry and
        // spoil the count.
        const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Stops here on a wrong count, because the loop below reads up to lines[11].
        ASSERT_EQ(lines.size(), 13) << out.toStdString();  // the line before, 0 % ... 100 %, the line after
        // lines[0] is the connection line, so 0 % stands at 1 and 100 % at 11. The figure is read
        // back out of the text, which shows that the bar at the exact tenth was written and not
        // one near it.
        for (int tenth = 0; tenth <= 10; ++tenth)
            EXPECT_EQ(progressPercent(lines[1 + tenth]), tenth * 10) << lines[1 + tenth].toStdString();
        EXPECT_EQ(lines.back(), QStringLiteral("OK"));
    }
}

TEST(TerminalEcho, PipeKeepsTheLastTextOfALiveLineThatEndsBetweenTenths)
{
    // Cut short at 47 %: the last figure is there, once.
    const QStringList bars = progressBars().mid(0, 48);
    const QStringList lines = echoed(false, bars, true).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The connection line, the five tenths from 0 to 40 %, the 47 % at the cut, and OK: eight
    // lines, with the cut at index 6.
    ASSERT_EQ(lines.size(), 1 + 5 + 1 + 1);
    EXPECT_EQ(lines[6], bars.back());
    // A live line without figures is written once, as it ends.
    const QStringList words = echoed(false, {QStringLiteral("Sending"), QStringLiteral("Sending invitation")}, true)
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The first text, "Sending", is missing from the pipe: without a percent there is no tenth to
    // report, so just the text standing at the end counts.
    EXPECT_EQ(words, (QStringList{QStringLiteral("Connection: 812ms"), QStringLiteral("Sending invitation"),
                                  QStringLiteral("OK")}));
}

TEST(TerminalEcho, TerminalRedrawsTheLiveLineInPlace)
{
    const QString out = echoed(true, progressBars(), true);
    // One carriage return for each of the 101 texts. The end adds none: it only breaks the line,
    // so the 100 % bar stays on the screen.
    EXPECT_EQ(out.count(QLatin1Char('\r')), 101);
    // The carriage return comes before the text, not after it, and the plain line ahead of it is
    // already closed by its own line break.
    EXPECT_TRUE(out.startsWith(QStringLiteral("Connection: 812ms\n\rUploading: [")));
    EXPECT_TRUE(out.endsWith(QStringLiteral("100% \nOK\n")));
}

TEST(JsonEvents, EveryEventIsOneObjectALineNamingItsPort)
{
    QStringList lines;
    JsonEvents events([&lines](const QString& text) { lines << text; });
    events.setPort(QStringLiteral("COM7"));
    const QUuid runId = QUuid::createUuid();
    events.setRunId(runId);
    events.phase(QStringLiteral("upload"));
    events.progress(40);
    events.question(QStringLiteral("[確認] 続けますか？\n二行目"), QStringLiteral("yes"));
    // A null id ends the board's run. The port is not reset by it: the later events are still
    // expected to name COM7.
    events.setRunId({});
    events.waiting(QStringLiteral("board"));
    // The exit code, the boards counted by outcome code, and the boards whose record is not in the
    // file. Here 2 boards ended with code 0 and 1 with code 3, so boards is 3 and ng is 1.
    events.end(5, {{0, 2}, {3, 1}}, 1);
    events.end(18, {}, 0, QStringLiteral("アップローダーがありません: (未設定)"));
    ASSERT_EQ(lines.size(), 6);
    QList<QJsonObject> objects;
    for (const QString& line : lines) {
        ASSERT_TRUE(line.endsWith(QLatin1Char('\n')));
        // The question's text holds a line break. It has to be escaped inside the JSON string, or
        // a reader that takes one line as one event would get two broken halves.
        EXPECT_EQ(line.count(QLatin1Char('\n')), 1) << line.toStdString();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
        // An object read from a failed parse would be empty and make the checks below misleading,
        // so the test stops at the first bad line.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        objects << doc.object();
        EXPECT_EQ(doc.object()[QStringLiteral("port")].toString(), QStringLiteral("COM7"));
        EXPECT_TRUE(QDateTime::fromString(doc.object()[QStringLiteral("time")].toString(), Qt::ISODate).isValid())
            << line.toStdString();
    }
    // The events of a board's run carry its id, the others none.
    for (int i = 0; i < objects.size(); ++i)
        EXPECT_EQ(objects[i][QStringLiteral("runId")].toString(), i < 3 ? runIdText(runId) : QString()) << i;
    EXPECT_EQ(objects[3][QStringLiteral("event")].toString(), QStringLiteral("waiting"));
    EXPECT_EQ(objects[3][QStringLiteral("for")].toString(), QStringLiteral("board"));
    // Taking out the waiting event moves the two end events to 3 and 4, the places used from here
    // on.
    objects.removeAt(3);
    EXPECT_EQ(objects[0][QStringLiteral("event")].toString(), QStringLiteral("phase"));
    EXPECT_EQ(objects[1][QStringLiteral("percent")].toInt(), 40);
    EXPECT_EQ(objects[2][QStringLiteral("text")].toString(), QStringLiteral("[確認] 続けますか？\n二行目"));
    EXPECT_EQ(objects[3][QStringLiteral("code")].toInt(), 5);
    EXPECT_EQ(objects[3][QStringLiteral("boards")].toInt(), 3);
    EXPECT_EQ(objects[3][QStringLiteral("ng")].toInt(), 1);
    // The outcome codes are numbers in the call but text as JSON keys. The 1 is the count of
    // boards, not a code.
    EXPECT_EQ(objects[3][QStringLiteral("byCode")].toObject()[QStringLiteral("3")].toInt(), 1);
    EXPECT_EQ(objects[3][QStringLiteral("unrecorded")].toInt(), 1);
    // An end without a reason leaves the key out, unlike the result's unknown fields, which are
    // there as null.
    EXPECT_FALSE(objects[3].contains(QStringLiteral("reason")));
    // An end before the first board says why.
    EXPECT_EQ(objects[4][QStringLiteral("code")].toInt(), 18);
    EXPECT_EQ(objects[4][QStringLiteral("boards")].toInt(), 0);
    EXPECT_EQ(objects[4][QStringLiteral("reason")].toString(), QStringLiteral("アップローダーがありません: (未設定)"));
}

TEST(JsonEvents, ResultCarriesTheRecordsFactsAndNullsForWhatIsUnknown)
{
    RunRecord run;
    run.started = QDateTime(QDate(2026, 12, 16), QTime(9, 41, 5), QTimeZone(9 * 3600));
    run.pcName = QStringLiteral("line-pc");
    run.modelName = QStringLiteral("XB-RM31 rev.B");
    run.romBefore = QStringLiteral("1040DLK00");
    run.outcomeCode = 3;
    run.cause = QStringLiteral("原因: I/Fボードが応答しません。");
    run.seconds = 42.34;
    run.station = QStringLiteral("line-7");
    run.runId = QUuid::createUuid();
    // fileWritten is left at its default, which the check of "recorded" below expects to be false.
    RecordState kept;
    kept.fileKept = 2;
    kept.server = true;
    kept.serverUnsent = 3;
    const QJsonObject r = resultFields(run, QStringLiteral("1050DLK00"), kept);
    EXPECT_EQ(r[QStringLiteral("runId")].toString(), runIdText(run.runId));
    // Where the record stands: its line not in the file yet (2 lines wait),
    // 3 rows not yet committed by the server.
    EXPECT_FALSE(r[QStringLiteral("recorded")].toBool(true));
    EXPECT_EQ(r[QStringLiteral("kept")].toInt(), 2);
    // The state follows from two values: with a server and rows unsent it is "queued", with a
    // server and none unsent "sent", and without a server null.
    EXPECT_EQ(r[QStringLiteral("server")].toString(), QStringLiteral("queued"));
    EXPECT_EQ(r[QStringLiteral("unsent")].toInt(), 3);
    EXPECT_TRUE(resultFields(run, {}, RecordState{true, 0, false, 0, {}})[QStringLiteral("server")].isNull());
    EXPECT_TRUE(resultFields(run, {}, RecordState{true, 0, false, 0, {}})[QStringLiteral("unsent")].isNull());
    EXPECT_EQ(resultFields(run, {}, RecordState{true, 0, true, 0, {}})[QStringLiteral("server")].toString(),
              QStringLiteral("sent"));
    EXPECT_EQ(r[QStringLiteral("code")].toInt(), 3);
    EXPECT_FALSE(r[QStringLiteral("ok")].toBool());
    EXPECT_EQ(r[QStringLiteral("outcome")].toString(), QStringLiteral("アップローダーのエラー"));
    // The head "原因: " is cut from the cause, since the key already says what the text is.
    EXPECT_EQ(r[QStringLiteral("cause")].toString(), QStringLiteral("I/Fボードが応答しません。"));
    EXPECT_EQ(r[QStringLiteral("started")].toString(), QStringLiteral("2026-12-16T09:41:05+09:00"));
    // The time is rounded to one decimal, 42.34 to 42.3, the same figure as in the CSV line.
    EXPECT_DOUBLE_EQ(r[QStringLiteral("seconds")].toDouble(), 42.3);
    EXPECT_EQ(r[QStringLiteral("station")].toString(), QStringLiteral("line-7"));
    EXPECT_EQ(r[QStringLiteral("firmware")].toString(), QStringLiteral("1050DLK00"));
    // r is const, so a key that is left out would read as undefined and not as null. The check
    // therefore also demands that the keys are there.
    for (const char* unknown : {"serial", "targetId", "romAfter", "imageSha256"})
        EXPECT_TRUE(r[QLatin1String(unknown)].isNull()) << unknown;
}

TEST(ProductionRecord, WrittenSerialsAreThoseOfBoardsWrittenOk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.csv"));
    // A file begun by an older version: its lines have no serial column.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // This board was written with code 0 but has no serial, so it must add nothing to the set, not
    // even an empty text.
    old.write("\xEF\xBB\xBF" "日時,PC名,COMポート,モデル名,ターゲットID,ROMバージョン（前）,ROMバージョン（後）,結果コード,結果,原因,"
              "所要時間（秒）\r\n2026-12-16T09:41:05+09:00,pc,COM7,XB-RM31,0x31A7,1040DLK00,1050DLK00,0,書き込み完了,,42.3\r\n");
    // Closing puts the bytes on disk before the record opens the same file by its path.
    old.close();
    const ProductionRecord record(path);
    struct Case {
        const char* serial;
        int code;
        const char* model;
    };
    // The second case fails on its code and the fourth on its empty serial. The third holds a
    // comma, quotes, a leading equals sign and a model name with a line break, so it passes only
    // if reading undoes what writing did to the field.
    for (const Case c : {Case{"SN000001", 0, "XB-RM31"}, Case{"SN000002", 1, "XB-RM31"},
                         Case{"=SN,\"3\"", 0, "XB-RM31 \"rev,B\"\nline two"}, Case{"", 0, "XB-RM31"}}) {
        RunRecord run;
        run.serial = QString::fromUtf8(c.serial);
        run.outcomeCode = c.code;
        run.modelName = QString::fromUtf8(c.model);
        // append() gives back a warning or nothing, so false is success.
        ASSERT_FALSE(record.append(run));
    }
    // The old header stays as it is and names 11 columns while the new lines hold 15. The serials
    // must be found although the file's header does not name their column.
    EXPECT_EQ(record.writtenSerials(), (std::set<QString>{QStringLiteral("SN000001"), QStringLiteral("=SN,\"3\"")}));
    EXPECT_TRUE(ProductionRecord(dir.filePath(QStringLiteral("none.csv"))).writtenSerials().empty());
}

TEST(ProductionRecord, ProbeSaysWhetherALineCouldBeAppended)
{
    QTemporaryDir dir;
    // The file does not exist yet, but its folder does, which is enough for a line to be appended.
    EXPECT_FALSE(ProductionRecord(dir.filePath(QStringLiteral("records.csv"))).probe());
    const auto warning = ProductionRecord(dir.filePath(QStringLiteral("no-such-folder/records.csv"))).probe();
    ASSERT_TRUE(warning);
    // The same opening words as append() uses when it fails.
    EXPECT_TRUE(warning->startsWith(QStringLiteral("記録ファイルに書き込めませんでした: ")));
}

TEST(SerialPrompt, PatternDecidesWhatIsASerialNumber)
{
    struct Case {
        const char* pattern;
        const char* serial;
        bool accepted;
    };
    // Without a pattern, a text that is empty or has a blank in it is refused. With one, the whole
    // text must match: a digit too many or a letter in front fails. "A|B" against "AB" shows that
    // the alternatives are held together as a group; anchored one by one, "A" at the start would
    // already match.
    for (const Case c : {Case{"", "SN-0042", true}, Case{"", "SN 0042", false}, Case{"", "", false},
                         Case{"SN[0-9]{6}", "SN000042", true}, Case{"SN[0-9]{6}", "SN0000421", false},
                         Case{"SN[0-9]{6}", "xSN000042", false}, Case{"A|B", "AB", false}})
        EXPECT_EQ(SerialRule(QString::fromLatin1(c.pattern)).accepts(QString::fromLatin1(c.serial)), c.accepted)
            << c.pattern << " / " << c.serial;
    // A pattern that does not compile is reported by the name of its setting, so that the user
    // knows where to look.
    EXPECT_TRUE(SerialRule(QStringLiteral("SN[0-9")).problem().startsWith(QStringLiteral("SerialPattern")));
    EXPECT_TRUE(SerialRule(QStringLiteral("SN[0-9]+")).problem().isEmpty());
}

TEST(JsonEvents, DuplicateNamesTheRunItIsAbout)
{
    QStringList lines;
    JsonEvents events([&lines](const QString& text) { lines << text; });
    events.setPort(QStringLiteral("COM7"));
    // The current run and the earlier one get different ids, so an event that mixed them up would
    // fail below.
    events.setRunId(QUuid::createUuid());
    RunRecord earlier;
    earlier.runId = QUuid::createUuid();
    earlier.serial = QStringLiteral("SN5");
    earlier.station = QStringLiteral("B");
    earlier.started = QDateTime(QDate(2027, 1, 4), QTime(8, 1), QTimeZone(9 * 3600));
    events.duplicate(earlier);
    ASSERT_EQ(lines.size(), 1);
    // The serial, station and start time are those of the earlier run. The current run is known to
    // the events by its id and port alone.
    const QJsonObject o = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_EQ(o[QStringLiteral("event")].toString(), QStringLiteral("duplicate"));
    EXPECT_EQ(o[QStringLiteral("duplicateRunId")].toString(), runIdText(earlier.runId));
    EXPECT_EQ(o[QStringLiteral("serial")].toString(), QStringLiteral("SN5"));
    EXPECT_EQ(o[QStringLiteral("station")].toString(), QStringLiteral("B"));
    EXPECT_EQ(o[QStringLiteral("started")].toString(), QStringLiteral("2027-01-04T08:01:00+09:00"));
}
