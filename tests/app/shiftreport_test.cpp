// The shift report's figures, from the runs of records.csv.
#include "shiftreport.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace kf;

namespace {
ReportRun at(int minute, const char* station, const char* serial, int code, double seconds, const char* cause = "")
{
    ReportRun r;
    r.run.started = QDateTime(QDate(2027, 1, 4), QTime(8, minute), QTimeZone(9 * 3600));
    r.run.station = QString::fromUtf8(station);
    r.run.serial = QString::fromUtf8(serial);
    r.run.outcomeCode = code;
    r.run.seconds = seconds;
    r.run.cause = QString::fromUtf8(cause);
    r.run.runId = QUuid::createUuid();
    return r;
}
}  // namespace

TEST(ShiftReport, YieldCountsEachBoardsFirstRunAndCycleTimeIsInterpolated)
{
    // SN1 fails first and is written on its second run: not first-pass.
    const QList<ReportRun> runs{at(1, "A", "SN1", 1, 30, "原因: BR"), at(2, "A", "SN1", 0, 40), at(3, "A", "SN2", 0, 50),
                                at(4, "B", "SN3", 0, 20), at(5, "B", "", 3, 10), at(59, "B", "SN4", 0, 60)};
    ReportFilter filter;
    filter.to = QDateTime(QDate(2027, 1, 4), QTime(8, 30), QTimeZone(9 * 3600));
    const QList<ShiftFigures> f = shiftReport(runs, filter);
    ASSERT_EQ(f.size(), 3);
    EXPECT_EQ(f[0].station, QStringLiteral("A"));
    EXPECT_EQ(f[0].boards, 3);
    EXPECT_EQ(f[0].ok, 2);
    EXPECT_DOUBLE_EQ(*f[0].firstPassYield, 0.5);
    EXPECT_DOUBLE_EQ(*f[0].medianSeconds, 40);
    EXPECT_DOUBLE_EQ(*f[0].p95Seconds, 49);  // 40 + 0.9 * (50 - 40)
    EXPECT_EQ(f[0].ngByCause, (std::map<QString, int>{{QStringLiteral("1 中止（失敗の報告、バージョン不一致、接続なし）: BR"), 1}}));
    EXPECT_EQ(f[1].station, QStringLiteral("B"));
    EXPECT_EQ(f[1].boards, 2);  // the run at 08:59 is after the shift
    EXPECT_DOUBLE_EQ(*f[1].firstPassYield, 0.5);
    // All stations together.
    EXPECT_TRUE(f[2].station.isEmpty());
    EXPECT_EQ(f[2].boards, 5);
    EXPECT_EQ(f[2].ok, 3);
    EXPECT_DOUBLE_EQ(*f[2].firstPassYield, 2.0 / 4);
    filter.station = QStringLiteral("B");
    EXPECT_EQ(shiftReport(runs, filter).size(), 2);
    EXPECT_FALSE(shiftReport({}, {}).back().medianSeconds);
}

TEST(ShiftReport, RecordFileLinesBecomeRuns)
{
    RunRecord run;
    run.started = QDateTime(QDate(2027, 1, 4), QTime(8, 1), QTimeZone(9 * 3600));
    run.station = QStringLiteral("line-7");
    run.serial = QStringLiteral("=SN1");
    run.outcomeCode = 2;
    run.seconds = 61.2;
    run.runId = QUuid::createUuid();
    // A line of an older file (no station, serial or run id) counts too.
    const QString text = QString::fromUtf8(recordHeader() + recordLine(run)) +
                         QStringLiteral("2027-01-04T08:02:00+09:00,pc,COM7,XB-RM31,0x31A7,1040DLK00,1050DLK00,0,書き込み完了,,42.3\r\n"
                                        "not,a,line\r\n");
    const QList<ReportRun> runs = runsFromRecordFile(text);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].run.serial, QStringLiteral("=SN1"));
    EXPECT_EQ(runs[0].run.station, QStringLiteral("line-7"));
    EXPECT_EQ(runs[0].run.runId, run.runId);
    EXPECT_EQ(runs[0].run.outcomeCode, 2);
    EXPECT_DOUBLE_EQ(runs[0].run.seconds, 61.2);
    EXPECT_EQ(runs[1].run.outcomeCode, 0);
    EXPECT_TRUE(runs[1].run.station.isEmpty());
}
