// One row per fault a technician's run can meet, each run as a whole journey
// of the real main window against the simulated board. Every row checks the
// promises that hold whatever went wrong: no "OK" unless the board took the
// image, the board's mode given back while the board can still be reached,
// no image left behind, the settings file kept, and the run ending within
// its bound. Each row's observation goes to a file of its own in KF_MATRIX_DIR
// for the reliability page.
#include "filefaults.h"
#include "journey.h"
#include "standin.h"

#include "mainwindow.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <random>

using namespace kf;
using namespace kf::test;

namespace {

constexpr const char* kNotFound = "start-up ends: I/Fボードの接続を確認できませんでした。";
constexpr const char* kFirmwareFault = "start-up ends: ファームウェアの異常を検出しました。";
constexpr const char* kAborted = "NG: ファームウェア書き込みを中止しました。";
constexpr const char* kTimedOut = "NG: タイムアウトしました。";
// The result names the uploader in use: the rows' own stand-ins, or the test uploader.
#ifdef Q_OS_WIN
constexpr const char* kUploaderFailed = "NG: espota.exeでエラーが発生しました。";
constexpr const char* kOwnUploaderFailed = "NG: kf-espota.exeでエラーが発生しました。";
#else
constexpr const char* kUploaderFailed = "NG: espotaでエラーが発生しました。";
constexpr const char* kOwnUploaderFailed = "NG: kf-espotaでエラーが発生しました。";
#endif
// Expected where the uploader's path is not accepted at start-up and the scripted technician
// cancels the path window.
constexpr const char* kNoUploader = "start-up ends: ファームウェア書き込みは完了していません。";
constexpr const char* kLineDecides = "";  // whatever the damaged answers lead to

// Bounds of a journey on the default settings: the start-up's longest way
// (two probes of up to 2 × CHK_DLK_TIME plus the late-acknowledge wait the
// program announces as "up to 2 minutes"), the write (CONECT_WAIT_TIME +
// Prog_WAIT_TIME + restart, version read and mode restore), and the close.
constexpr double kStartUpBound = 180;
// The 15 and 60 seconds match the 15000 and 60000 that siteSettings writes, so the two have to be
// changed together.
constexpr double kWriteBound = 15 + 60 + 60;
constexpr double kCloseBound = 10;

// One line of the matrix. arrange runs after the default settings are in the plan and before the
// journey, so it may replace settings or put files into the bench's folder. What has to happen
// later goes into the plan's beforeStart or afterStartUp hook. It is a plain function pointer, so
// its lambda cannot capture; the hooks inside it can.
struct Row {
    // Names both the test and the row's output file, so it has to be unique and made of letters
    // and digits.
    const char* id;
    // Becomes a cell of a table row, so a vertical bar in it would split the cell.
    const char* fault;
    std::vector<const char*> board;   // simulator options
    // An empty text skips only this comparison; the promises are still checked.
    const char* expected;             // what the technician is shown
    void (*arrange)(JourneyPlan&, SimBench&) = nullptr;
    bool boardKeepsMode = true;       // false: the board refuses the mode command itself
    bool diskFull = false;
};

QString writeFile(SimBench& b, const QString& name, const QByteArray& content)
{
    const QString path = b.dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

// An uploader named like the usual one that runs the stand-in's steps.
QString standInUploader(SimBench& b, const QStringList& steps)
{
    return copyStandIn(b.dir.filePath("espota"), steps);
}

// An uploader that prints `line` first, then uploads (or not).
void uploaderPrinting(JourneyPlan& p, SimBench& b, const QString& line, bool upload)
{
    p.settings = siteSettings(
        standInUploader(b, {"out:" + line + "\n", upload ? QStringLiteral("exec:" KF_ESPOTA_PATH) : "exit:1"}));
}

// What a technician picks in the uploader-path window: a file named like the
// usual uploader, which runs the test uploader (on Windows that name is a
// program's; a Python script is not offered there).
QString givenUploader(SimBench& b)
{
#ifdef Q_OS_WIN
    return standInUploader(b, {"exec:" KF_ESPOTA_PATH});
#else
    return writeFile(b, "espota.py",
                     QByteArray("import os, sys\nos.execv('") + KF_ESPOTA_PATH + "', ['" + KF_ESPOTA_PATH +
                         "'] + sys.argv[1:])\n");
#endif
}

std::vector<NetAdapter> noAddress()
{
    // 169.254.x.x is the link-local range a PC gives itself when no address was assigned, so the
    // adapter is there but has no address in the board's network.
    return {NetAdapter{"wlan0", true, {QHostAddress("169.254.7.7")}}};
}

// The call's number is the seed, so the n-th burst is the same in each run and a failing row can
// be repeated. Without allowStx a 0x02 becomes 0x7E, which keeps the size but leaves no byte that
// could start a frame.
QByteArray randomBytes(int n, int size, bool allowStx)
{
    std::mt19937 rng{uint32_t(n)};
    QByteArray out(size, 0);
    for (char& c : out) {
        c = char(rng() & 0xFF);
        if (!allowStx && c == 0x02)
            c = 0x7E;
    }
    return out;
}

const Row kRows[] = {
    {"M01", "no fault", {}, "OK"},
    // Start-up.
    {"M02", "board silent", {"silent"}, kNotFound},
    {"M03", "NACK to the mode query (probe)", {"nack=0x00"}, kNotFound},
    {"M04", "NACK to the mode change (probe)", {"nack=0x01"}, kNotFound, nullptr, false},
    {"M05", "NACK to every restart", {"nack=0x0A"}, "OK", nullptr, false},
    {"M06", "NACK to the parameter read (probe)", {"nack=0x03"}, kNotFound},
    {"M07", "NACK to the ROM version query", {"nack=0x90"}, kFirmwareFault},
    {"M08", "NACK to the model name query", {"nack=0x93"}, "start-up ends: モデル名を認識できませんでした。"},
    {"M09", "NACK to the target ID query", {"nack=0x05"}, kFirmwareFault},
    {"M10", "bad checksum on the mode answer", {"bad-sum=0x00"}, kNotFound},
    {"M11", "bad checksum on the ROM version answer", {"bad-sum=0x90"}, kFirmwareFault},
    {"M12", "board falls silent at the ROM version query", {"silent-from=0x90"}, kFirmwareFault},
    {"M13", "cable pulled during the probe", {"unplug=0x00"}, kNotFound},
    {"M14", "cable pulled during identification", {"unplug=0x93"}, "start-up ends: モデル名を認識できませんでした。"},
    // The write.
    {"M15", "NACK to the access-point read", {"nack=0x03:0x44:4"}, "write not started"},
    {"M16", "NACK to the update-mode command", {"nack=0x0B"}, kAborted},
    {"M17", "bad checksum on the update-mode answer", {"bad-sum=0x0B"}, "OK"},
    {"M18", "board falls silent at the update-mode command", {"silent-from=0x0B"}, kAborted},
    {"M19", "board falls silent during the access-point wait", {"silent-from=0x00:3"}, kAborted},
    {"M20", "NACK to the status query during the access-point wait", {"nack=0x00:0x44:3"}, kAborted},
    {"M21", "board falls silent at verification", {"silent-from=0x90:2"}, kAborted},
    {"M22", "NACK to the ROM version query at verification", {"nack=0x90:0x44:2"}, kAborted},
    {"M23", "NACK to the mode restore", {"nack=0x01:0x44:2"}, "OK", nullptr, false},
    {"M24", "cable pulled at the access-point read", {"unplug=0x03:4"}, "write not started"},
    {"M25", "cable pulled during the access-point wait", {"unplug=0x00:3"}, kAborted},
    {"M26", "cable pulled during the upload", {"unplug=upload"}, kAborted},
    {"M27", "cable pulled when the report is due", {"report=unplug"}, kAborted},
    {"M28", "cable pulled during verification", {"unplug=0x90:2"}, kAborted},
    {"M29", "board reports \"BR\"", {"report=br"}, kAborted},
    {"M30", "no report", {"report=none"}, kTimedOut},
    {"M31", "version differs after the write", {"version-after=1050DLK01"}, kAborted},
    {"M32", "PC never joins the access point", {"never-join"}, kAborted},
    {"M33", "wrong upload password", {"password=other"}, kOwnUploaderFailed},
    {"M34", "every answer 1.5 s late", {"slow=1500"}, "OK"},
    {"M35", "reports after every restart", {"boot-reports"}, "OK"},
    // The line.
    {"M36", "noise between frames (no STX)", {}, "OK",
     [](JourneyPlan& p, SimBench&) { p.lineNoise = [](int n) { return randomBytes(n, 40, false); }; }},
    {"M37", "noise with stray STX bytes", {}, kLineDecides,
     [](JourneyPlan& p, SimBench&) { p.lineNoise = [](int n) { return randomBytes(n, 40, true); }; }},
    {"M38", "floods of 64 KiB every 2 s", {}, kLineDecides,
     [](JourneyPlan& p, SimBench&) {
         p.lineNoise = [](int n) { return randomBytes(n, 65536, false); };
         p.noiseEvery = Millis(2000);
     }},
    {"M39", "cut frames (STX, ID, ACK, no more)", {}, kLineDecides,
     [](JourneyPlan& p, SimBench&) { p.lineNoise = [](int) { return QByteArray::fromHex("020030"); }; }},
    // The uploader.
    {"M40", "uploader missing at start-up, its path not given", {}, kNoUploader,
     [](JourneyPlan& p, SimBench& b) { p.settings = siteSettings(b.dir.filePath("gone/espota.py")); }},
    {"M41", "uploader removed after start-up", {}, kUploaderFailed,
     [](JourneyPlan& p, SimBench& b) {
         const QString gone = b.dir.filePath("gone/espota" + kProgramSuffix);
         p.afterStartUp = [gone](TQS7DLKProgAppForm& f) { f.State.opt.App_ESPOta = gone; };
     }},
#ifdef Q_OS_WIN
    // Windows knows a program by its name: the start-up check passes a file
    // named espota.exe whatever it holds, and the write finds out.
    {"M42", "uploader not a program", {}, kUploaderFailed,
     [](JourneyPlan& p, SimBench& b) { p.settings = siteSettings(writeFile(b, "espota.exe", "never\r\n")); }},
#else
    {"M42", "uploader not executable (the start-up check asks for another)", {}, kNoUploader,
     [](JourneyPlan& p, SimBench& b) { p.settings = siteSettings(writeFile(b, "espota", "#!/bin/sh\n")); }},
#endif
    {"M43", "uploader crashes", {}, kUploaderFailed,
     [](JourneyPlan& p, SimBench& b) { p.settings = siteSettings(standInUploader(b, {"crash"})); }},
    {"M44", "uploader hangs", {}, kTimedOut,
     [](JourneyPlan& p, SimBench& b) { p.settings = siteSettings(standInUploader(b, {"wait"})); }},
    {"M45", "uploader prints \"Error\", the upload itself is good", {}, kAborted,
     [](JourneyPlan& p, SimBench& b) { uploaderPrinting(p, b, "Error: flash size unknown", true); }},
    {"M46", "uploader prints \"ERROR\", PC has an address", {}, kUploaderFailed,
     [](JourneyPlan& p, SimBench& b) { uploaderPrinting(p, b, "[ERROR]: No response from device", false); }},
    {"M47", "uploader prints \"ERROR\", PC has no address", {}, kUploaderFailed,
     [](JourneyPlan& p, SimBench& b) {
         uploaderPrinting(p, b, "[ERROR]: No response from device", false);
         p.afterStartUp = [](TQS7DLKProgAppForm& f) { f.Environment.adapters = noAddress; };
     }},
    // The PC.
    {"M48", "settings file read-only", {}, "OK",
     [](JourneyPlan& p, SimBench&) {
         p.beforeStart = [](SimBench& bench) {
             const QString ini = QDir(toolFolder(bench)).filePath("KestrelFlashV103.ini");
             QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
         };
     }},
    {"M49", "settings file of random bytes (the uploader's path given when asked)", {}, "OK",
     [](JourneyPlan& p, SimBench& b) {
         p.settings = randomBytes(7, 3000, true);
         p.uploaderGiven = givenUploader(b);
     }},
    {"M50", "settings with broken values (Prog_WAIT_TIME=-1, CONECT_WAIT_TIME=abc)", {"report=none"}, kTimedOut,
     [](JourneyPlan& p, SimBench&) {
         p.settings = "[Option]\r\nApp_ESPOta=" KF_ESPOTA_PATH "\r\nProg_WAIT_TIME=-1\r\nCONECT_WAIT_TIME=abc\r\n" +
                      kOtherSection;
     }},
    {"M51", "no settings file yet: first run (the uploader's path given when asked)", {}, "OK",
     [](JourneyPlan& p, SimBench& b) {
         p.settings.clear();
         p.uploaderGiven = givenUploader(b);
     }},
    {"M52", "disk full when the image is extracted", {}, kAborted, nullptr, true, true},
};

// GoogleTest finds this by its name and argument type. Without it a failing row would be printed
// as raw bytes.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.id << " " << row.fault;
}

// Puts the end of a run into one comparable line. The order matters: a run that was not identified
// has no verdict, and an empty verdict means that no result window came up. "OK" stands alone,
// while another verdict gets its explanation, as in "NG: タイムアウトしました。"
QString shownToTechnician(const JourneyEnd& e)
{
    if (!e.identified)
        return QStringLiteral("start-up ends: ") + (e.boxes.isEmpty() ? QStringLiteral("—") : e.boxes.last());
    if (e.verdict.isEmpty())
        return QStringLiteral("write not started");
    return e.verdict == QLatin1String("OK") ? e.verdict : e.verdict + QStringLiteral(": ") + e.explanation;
}

QString boardAfter(const JourneyEnd& e)
{
    QString s = e.boardReachable ? QString() : QStringLiteral("unreachable; ");
    // Four hex digits with leading zeros, so 0x44 is shown as 0x0044.
    s += QStringLiteral("mode 0x%1").arg(e.modeAfter, 4, 16, QLatin1Char('0'));
    s += e.modeAfter == e.modeBefore ? QStringLiteral(" as found") : QStringLiteral(" (found 0x%1)").arg(e.modeBefore, 4, 16, QLatin1Char('0'));
    if (e.updateModeLeft)
        s += QStringLiteral(", update mode on");
    return s + QStringLiteral("; ROM ") + QString::fromLatin1(e.romAfter);
}

void record(const Row& row, const JourneyEnd& e, const QString& settings, double bound)
{
    const QString dir = QStringLiteral(KF_MATRIX_DIR);
    QDir().mkpath(dir);
    QFile f(QDir(dir).filePath(QString::fromLatin1(row.id) + QStringLiteral(".md")));
    // A row that cannot be written is missing from the page but does not fail the test. Opening
    // for writing empties an old file, so a repeated run replaces its row.
    if (!f.open(QIODevice::WriteOnly))
        return;
    QStringList options;
    for (const char* o : row.board)
        options << QStringLiteral("`--") + QString::fromLatin1(o) + QLatin1Char('`');
    const QString line = QStringList{row.id, QString::fromUtf8(row.fault), options.join(' '), shownToTechnician(e),
                                     boardAfter(e), e.imageLeft ? QStringLiteral("LEFT") : QStringLiteral("deleted"),
                                     settings, QStringLiteral("%1 s (≤ %2 s)").arg(e.seconds, 0, 'f', 1).arg(bound)}
                             .join(QStringLiteral(" | "));
    f.write(("| " + line + " |\n").toUtf8());
}

class FaultMatrix : public ::testing::TestWithParam<Row> {};

TEST_P(FaultMatrix, EndsAsPromised)
{
    const Row& row = GetParam();
    // The bench comes first because arrange writes its scripts into the bench's folder.
    SimBench bench(row.board);
    JourneyPlan plan;
    plan.settings = siteSettings(KF_ESPOTA_PATH);
    if (row.arrange)
        row.arrange(plan, bench);
    std::unique_ptr<test::SmallFileSystem> small;
    // The small file system is mounted over the tool folder, which therefore has to exist already.
    // Without the mount the row is skipped before record(), so it writes no file.
    if (row.diskFull) {
        QDir().mkpath(toolFolder(bench));
        small = test::SmallFileSystem::mount(toolFolder(bench));
        if (!small)
            GTEST_SKIP() << "needs root to mount a small file system";
    }
    const JourneyEnd e = runJourney(bench, plan);
    // The image check and the settings are already held in e, so the mount is no longer needed.
    small.reset();

    const QString shown = shownToTechnician(e);
    if (*row.expected) {
        EXPECT_EQ(shown.toStdString(), std::string(row.expected));
    }
    // Never an "OK" the board did not earn.
    if (e.verdict == QLatin1String("OK")) {
        // M31 is the counterpart: its board comes back with 1050DLK01 and must not end in "OK".
        EXPECT_EQ(e.romAfter, "1050DLK00");
    }
    // An unplugged or silent board cannot be given its mode back, and in M04, M05 and M23 the
    // board refuses a command that this needs.
    if (e.boardReachable && row.boardKeepsMode) {
        EXPECT_EQ(e.modeAfter, e.modeBefore);
        EXPECT_FALSE(e.updateModeLeft);
    }
    EXPECT_FALSE(e.imageLeft);

    QString settings;
    // A read-only file must be unchanged byte for byte. A writable one may be rewritten, so there
    // the values have to load back as the program held them.
    if (e.settingsReadOnly) {
        EXPECT_EQ(e.settingsAfter, e.settingsBefore);
        settings = QStringLiteral("untouched (read-only)");
    } else {
        EXPECT_TRUE(e.settingsReloadAsSaved);
        // M51 starts without a file, so it has no foreign section to keep.
        if (e.settingsBefore.contains(kOtherSection)) {
            EXPECT_TRUE(e.settingsAfter.contains(kOtherSection));
        }
        settings = e.settingsReloadAsSaved ? QStringLiteral("saved, reloads as held") : QStringLiteral("LOST");
    }
    // 180 + 135 + 10 = 325 s for a run that got past start-up, 190 s for one that did not.
    const double bound = kStartUpBound + (e.identified ? kWriteBound : 0) + kCloseBound;
    EXPECT_LE(e.seconds, bound);
    // The checks above are not fatal, so a row that breaks a promise is recorded too.
    record(row, e, settings, bound);
}

// The id becomes the last part of the test's name, as in Rows/FaultMatrix.EndsAsPromised/M01, so
// one row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.id); });

}  // namespace
