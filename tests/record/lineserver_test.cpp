// The line's record on a real PostgreSQL 15 server of the test's own: rows
// sent from the station's outbox exactly once, the server away and back, a
// refused login, TLS that checks the server's name, ten station processes at
// once, and one serial scanned at two stations at the same moment.
#include "filefaults.h"
#include "pgserver.h"
#include "recordkeeper.h"
#include "recordsender.h"
#include "serialprompt.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kf;
using namespace kf::test;

namespace {

// Where the server binaries are missing the tests say so plainly; CI
// installs them (tools/kf), so there they always run.
#define START_SERVER(server, setup)                                   \
    QString why_;                                                     \
    bool absent_ = false;                                             \
    const auto server = PgServer::start(setup, why_, &absent_);       \
    if (!server && absent_)                                           \
        GTEST_SKIP() << why_.toStdString();                           \
    ASSERT_TRUE(server) << why_.toStdString()

RunRecord boardRun(const QString& station, const QString& serial)
{
    RunRecord run;
    run.runId = QUuid::createUuid();
    run.started = QDateTime::currentDateTime();
    run.pcName = QStringLiteral("line-pc");
    run.comPort = QStringLiteral("COM7");
    run.station = station;
    run.serial = serial;
    run.modelName = QStringLiteral("XB-RM31 rev.B");
    run.seconds = 41.5;
    return run;
}

// A station of the test: its outbox, its keeper and its sender.
struct Station {
    QTemporaryDir dir;
    RecordKeeper keeper{dir.filePath(QStringLiteral("outbox"))};
    QStringList log;
    std::unique_ptr<RecordSender> sender;

    explicit Station(const QString& conninfo)
    {
        QString problem;
        sender = RecordSender::start(conninfo, keeper.outbox().folder(), [this](const QString& l) { log << l; }, problem);
        EXPECT_TRUE(sender) << problem.toStdString();
        if (sender)
            keeper.useServer([this] { sender->rowWaiting(); });
    }
    QString record() const { return dir.filePath(QStringLiteral("records.csv")); }
    RecordState keep(const RunRecord& run) { return keeper.keep(record(), run); }
    bool logSays(const QString& text) const { return log.join(QLatin1Char('\n')).contains(text); }
};

constexpr Millis kSendBound{20000};

}  // namespace

TEST(RecordServer, ConnectionTextFollowsLibpqAndNeverCarriesAPassword)
{
    struct Case {
        const char* text;
        const char* options;  // nullptr: refused
        const char* problem;
    };
    for (const Case c : {Case{"line", "service='line';connect_timeout=5", ""},
                         Case{"postgres_line", "service='postgres_line';connect_timeout=5", ""},
                         Case{"host=db.line.test dbname=line sslmode=verify-full",
                              "dbname='line';host='db.line.test';sslmode='verify-full';connect_timeout=5", ""},
                         Case{"postgresql://st7@db.line.test/line?connect_timeout=2",
                              "user='st7';dbname='line';host='db.line.test';connect_timeout='2'", ""},
                         Case{"host=db password=secret", nullptr, ".pgpass"},
                         Case{"postgresql://st7:secret@db/line", nullptr, ".pgpass"},
                         Case{"host='db", nullptr, "正しくありません"},
                         Case{"host=db nosuchkey=1", nullptr, "正しくありません"},
                         Case{"host=db application_name='a;b'", nullptr, "';'"}}) {
        QString problem;
        const auto options = recordServerOptions(QString::fromUtf8(c.text), problem);
        if (c.options) {
            ASSERT_TRUE(options) << c.text << ": " << problem.toStdString();
            // The keywords in libpq's order; what matters is each one's value.
            QStringList got = options->split(QLatin1Char(';'));
            QStringList want = QString::fromUtf8(c.options).split(QLatin1Char(';'));
            got.sort();
            want.sort();
            EXPECT_EQ(got, want) << c.text;
        } else {
            EXPECT_FALSE(options) << c.text;
            EXPECT_TRUE(problem.contains(QString::fromUtf8(c.problem))) << c.text << ": " << problem.toStdString();
            EXPECT_FALSE(problem.contains(QStringLiteral("secret")));
        }
    }
}

// Every row arrives once, in the order of the runs; a row sent again (a
// crash between the commit and the outbox's removal) is skipped by its run
// id. The station's role records rows but reads none.
TEST(LineServer, RowsArriveOnceAndAReplayIsSkipped)
{
    START_SERVER(server, {});
    ASSERT_TRUE(server->addStation(QStringLiteral("st1")));
    Station station(server->conninfo(QStringLiteral("st1")));
    ASSERT_TRUE(station.sender);
    std::vector<RunRecord> runs;
    for (int i = 0; i < 3; ++i) {
        runs.push_back(boardRun(QStringLiteral("A"), QStringLiteral("SN%1").arg(i)));
        const RecordState state = station.keep(runs.back());
        EXPECT_TRUE(state.fileWritten);
        EXPECT_TRUE(state.server);
        EXPECT_GE(state.serverUnsent, 1);
    }
    ASSERT_TRUE(station.sender->waitUntilSent(kSendBound)) << station.log.join('\n').toStdString();
    EXPECT_EQ(station.sender->unsent(), 0);
    EXPECT_EQ(server->admin("SELECT string_agg(run_id::text, ',' ORDER BY received, run_id) FROM kf.board_runs"),
              QStringList({runIdText(runs[0].runId), runIdText(runs[1].runId), runIdText(runs[2].runId)})
                  .join(','));
    // The same row once more: skipped, and it leaves the outbox.
    ASSERT_FALSE(station.keeper.outbox().put(OutboxQueue::Server, runs[1]));
    station.sender->rowWaiting();
    ASSERT_TRUE(station.sender->waitUntilSent(kSendBound));
    EXPECT_EQ(server->admin("SELECT count(*) FROM kf.board_runs"), "3");
    EXPECT_EQ(server->admin("SELECT db_user FROM kf.board_runs LIMIT 1"), "st1");
    bool read = true;
    server->admin("SET ROLE st1; SELECT count(*) FROM kf.board_runs", &read);
    EXPECT_FALSE(read) << "a station's role reads the rows";
}

// The server away at the start, then stopped in the middle and back: the
// journey goes on (rows wait in the outbox, the log says why), and once the
// server is back every row is there exactly once.
TEST(LineServer, ServerAwayAtTheStartAndInTheMiddleLosesNoRow)
{
    START_SERVER(server, {});
    ASSERT_TRUE(server->addStation(QStringLiteral("st1")));
    ASSERT_TRUE(server->stop());
    Station station(server->conninfo(QStringLiteral("st1")));
    ASSERT_TRUE(station.sender);
    std::vector<RunRecord> runs;
    const auto board = [&] {
        runs.push_back(boardRun(QStringLiteral("A"), QStringLiteral("SN%1").arg(runs.size())));
        const auto since = std::chrono::steady_clock::now();
        const RecordState state = station.keep(runs.back());
        // The journey never waits on the server.
        EXPECT_LT(std::chrono::steady_clock::now() - since, std::chrono::milliseconds(500));
        EXPECT_TRUE(state.fileWritten);
        return state;
    };
    board();
    EXPECT_EQ(board().serverUnsent, 2);
    EXPECT_FALSE(station.sender->waitUntilSent(kSendBound));
    EXPECT_EQ(station.sender->unsent(), 2);
    EXPECT_TRUE(station.logSays(QStringLiteral("サーバーに接続できません"))) << station.log.join('\n').toStdString();

    ASSERT_TRUE(server->startAgain());
    board();
    ASSERT_TRUE(station.sender->waitUntilSent(kSendBound)) << station.log.join('\n').toStdString();
    EXPECT_EQ(server->admin("SELECT count(*) FROM kf.board_runs"), "3");

    ASSERT_TRUE(server->stop());
    board();
    EXPECT_FALSE(station.sender->waitUntilSent(kSendBound));
    EXPECT_TRUE(station.logSays(QStringLiteral("サーバーとの接続が切れました")) ||
                station.logSays(QStringLiteral("サーバーに接続できません")));
    ASSERT_TRUE(server->startAgain());
    board();
    ASSERT_TRUE(station.sender->waitUntilSent(kSendBound)) << station.log.join('\n').toStdString();
    EXPECT_EQ(server->admin("SELECT count(*), count(DISTINCT run_id) FROM kf.board_runs"), "5|5");
}

// A password the server refuses: said in the log (never the password), the
// rows wait; with the right one in .pgpass they go.
TEST(LineServer, RefusedPasswordIsSaidAndTheRowsWait)
{
    START_SERVER(server, {});
    ASSERT_TRUE(server->addStation(QStringLiteral("pw_station"), QStringLiteral("Right-Horse-7")));
    QTemporaryDir home;
    const QString pgpass = home.filePath(QStringLiteral("pgpass"));
    const auto writePgpass = [&](const char* password) {
        QFile f(pgpass);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("*:*:*:pw_station:") + password + "\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    };
    writePgpass("Wrong-Horse-1");
    qputenv("PGPASSFILE", pgpass.toUtf8());
    {
        Station station(server->conninfo(QStringLiteral("pw_station")));
        ASSERT_TRUE(station.sender);
        station.keep(boardRun(QStringLiteral("A"), QStringLiteral("SN1")));
        EXPECT_FALSE(station.sender->waitUntilSent(kSendBound));
        EXPECT_TRUE(station.logSays(QStringLiteral("password authentication failed"))) << station.log.join('\n').toStdString();
        EXPECT_FALSE(station.logSays(QStringLiteral("Horse")));
        EXPECT_EQ(station.sender->unsent(), 1);
        writePgpass("Right-Horse-7");
        station.sender->rowWaiting();
        EXPECT_TRUE(station.sender->waitUntilSent(kSendBound)) << station.log.join('\n').toStdString();
    }
    qunsetenv("PGPASSFILE");
    EXPECT_EQ(server->admin("SELECT count(*) FROM kf.board_runs"), "1");
}

// sslmode=verify-full: the server's certificate must carry the name the
// station connects by; a mismatch is refused and said, the row waits.
TEST(LineServer, TlsVerifyFullRefusesANameThatIsNotTheCertificates)
{
    START_SERVER(server, (PgServer::Setup{true, QStringLiteral("db.line.test")}));
    ASSERT_TRUE(server->addStation(QStringLiteral("st1")));
    const QString tls = QStringLiteral("port=%1 dbname=line user=st1 sslmode=verify-full sslrootcert=%2 ")
                            .arg(server->port())
                            .arg(server->caFile());
    {
        Station station(tls + QStringLiteral("host=127.0.0.1"));
        ASSERT_TRUE(station.sender);
        station.keep(boardRun(QStringLiteral("A"), QStringLiteral("SN1")));
        EXPECT_FALSE(station.sender->waitUntilSent(kSendBound));
        EXPECT_TRUE(station.logSays(QStringLiteral("does not match host name"))) << station.log.join('\n').toStdString();
    }
    EXPECT_EQ(server->admin("SELECT count(*) FROM kf.board_runs"), "0");
    {
        // The certificate's name, at the loopback address.
        Station station(tls + QStringLiteral("host=db.line.test hostaddr=127.0.0.1"));
        ASSERT_TRUE(station.sender);
        station.keep(boardRun(QStringLiteral("A"), QStringLiteral("SN2")));
        EXPECT_TRUE(station.sender->waitUntilSent(kSendBound)) << station.log.join('\n').toStdString();
    }
    EXPECT_EQ(server->admin("SELECT count(*) FROM kf.board_runs WHERE serial = 'SN2'"), "1");
}

// A serial claimed at one station is "being written" at the other; once
// written it is "written" everywhere; a confirmed second write takes it.
TEST(LineServer, SerialIsClaimedOnceAcrossTheLine)
{
    START_SERVER(server, {});
    ASSERT_TRUE(server->addStation(QStringLiteral("st1")));
    ASSERT_TRUE(server->addStation(QStringLiteral("st2")));
    Station a(server->conninfo(QStringLiteral("st1")));
    Station b(server->conninfo(QStringLiteral("st2")));
    ASSERT_TRUE(a.sender && b.sender);
    const RunRecord runA = boardRun(QStringLiteral("A"), QStringLiteral("SN000777"));
    const auto first = a.sender->claim(runA.serial, QStringLiteral("A"), runA.runId, false, kSendBound);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->state, SerialClaim::State::Free);
    const auto second = b.sender->claim(runA.serial, QStringLiteral("B"), QUuid::createUuid(), false, kSendBound);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->state, SerialClaim::State::Running);
    EXPECT_EQ(second->station, QStringLiteral("A"));
    a.keep(runA);
    ASSERT_TRUE(a.sender->waitUntilSent(kSendBound));
    const auto later = b.sender->claim(runA.serial, QStringLiteral("B"), QUuid::createUuid(), false, kSendBound);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->state, SerialClaim::State::Written);
    // The question the person at station B gets, and a typed "y" takes it.
    bool unchecked = true;
    const SerialCheck check = lineCheck(*b.sender, QStringLiteral("B"), QUuid::createUuid(), {}, &unchecked,
                                        [](const QString&) {});
    const auto question = check(runA.serial, false);
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->startsWith(QStringLiteral("シリアル番号 SN000777 は A で書き込み済みです（"))) << question->toStdString();
    EXPECT_FALSE(unchecked);
    EXPECT_FALSE(check(runA.serial, true));
}

// Scanned while the server was away: the row is marked unchecked, and when
// it arrives a serial another run wrote is said to be a duplicate.
TEST(LineServer, DuplicateFoundWhenAnUncheckedRowArrives)
{
    START_SERVER(server, {});
    ASSERT_TRUE(server->addStation(QStringLiteral("st1")));
    Station station(server->conninfo(QStringLiteral("st1")));
    ASSERT_TRUE(station.sender);
    QList<QUuid> found;
    station.sender->onDuplicateFound([&found](const RunRecord& run) { found << run.runId; });
    station.keep(boardRun(QStringLiteral("A"), QStringLiteral("SN5")));
    RunRecord offline = boardRun(QStringLiteral("B"), QStringLiteral("SN5"));
    offline.serialUnchecked = true;
    station.keep(offline);
    ASSERT_TRUE(station.sender->waitUntilSent(kSendBound));
    EXPECT_TRUE(station.logSays(QStringLiteral("重複（後から判明）: シリアル番号 SN5"))) << station.log.join('\n').toStdString();
    // Told to the journey's thread once its events run.
    appClock().waitExternalUntil([&found] { return !found.isEmpty(); }, kSendBound);
    EXPECT_EQ(found, QList<QUuid>{offline.runId});
    EXPECT_EQ(server->admin("SELECT duplicates_found_afterwards FROM kf.shift_report WHERE station = 'B'"), "1");
}

// Ten station processes (the real executable's --record-sync) send 30 rows
// each to one server at the same moment: 300 rows, each once, no serial
// twice; sending the same rows again changes nothing.
TEST(LineServer, TenStationProcessesAtOnceGiveEveryRowOnce)
{
    START_SERVER(server, {});
    constexpr int kStations = 10;
    constexpr int kBoards = 30;
    QTemporaryDir root;
    std::vector<QString> tools;
    std::vector<std::vector<RunRecord>> rows(kStations);
    for (int s = 0; s < kStations; ++s) {
        const QString role = QStringLiteral("st%1").arg(s);
        ASSERT_TRUE(server->addStation(role));
        const QString folder = root.filePath(role);
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/KestrelFlash")));
        const QString tool = folder + QStringLiteral("/KestrelFlashV103");
        // The settings folder is beside the executable: one of its own for each station.
        ASSERT_TRUE(::link(KF_TOOL_PATH, QFile::encodeName(tool).constData()) == 0 || QFile::copy(KF_TOOL_PATH, tool));
        QFile ini(folder + QStringLiteral("/KestrelFlash/KestrelFlashV103.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(("[Record]\nDatabase=" + server->conninfo(role) + "\n").toUtf8());
        ini.close();
        const RecordOutbox outbox(folder + QStringLiteral("/KestrelFlash/outbox"));
        for (int b = 0; b < kBoards; ++b) {
            rows[size_t(s)].push_back(boardRun(role, QStringLiteral("SN%1-%2").arg(s).arg(b)));
            ASSERT_FALSE(outbox.put(OutboxQueue::Server, rows[size_t(s)].back()));
        }
        tools.push_back(tool);
    }
    const auto syncAll = [&tools] {
        std::vector<std::unique_ptr<QProcess>> running;
        for (const QString& tool : tools) {
            running.push_back(std::make_unique<QProcess>());
            running.back()->setProcessChannelMode(QProcess::MergedChannels);
            running.back()->start(tool, {QStringLiteral("--record-sync")});
        }
        for (auto& p : running) {
            ASSERT_TRUE(p->waitForFinished(120000));
            EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
        }
    };
    syncAll();
    EXPECT_EQ(server->admin("SELECT count(*), count(DISTINCT run_id), count(DISTINCT serial) FROM kf.board_runs"),
              "300|300|300");
    // A replay of every station's first ten rows.
    for (int s = 0; s < kStations; ++s) {
        const RecordOutbox outbox(root.filePath(QStringLiteral("st%1/KestrelFlash/outbox").arg(s)));
        for (int b = 0; b < 10; ++b)
            ASSERT_FALSE(outbox.put(OutboxQueue::Server, rows[size_t(s)][size_t(b)]));
    }
    syncAll();
    EXPECT_EQ(server->admin("SELECT count(*) FROM kf.board_runs"), "300");
}

namespace {
// A station of the line as a real process: the executable in a folder of
// its own (its settings beside it) and a simulated board on its COM7.
struct StationProcess {
    QString folder;
    QString settings_;
    int n_ = 0;
    int boards_ = 0;
    QProcess sim;
    QProcess tool;
    QByteArray out;

    bool start(const QString& root, const QString& name, const QString& conninfo, int n,
               const QStringList& extra = {QStringLiteral("--serial-prompt")})
    {
        folder = root + QLatin1Char('/') + name;
        const QString settings = folder + QStringLiteral("/KestrelFlash");
        QDir().mkpath(settings);
        const QString exe = folder + QStringLiteral("/KestrelFlashV103");
        if (::link(KF_TOOL_PATH, QFile::encodeName(exe).constData()) != 0 && !QFile::copy(KF_TOOL_PATH, exe))
            return false;
        QFile ini(settings + QStringLiteral("/KestrelFlashV103.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write(("[Option]\nComPort=7\nCONECT_WAIT_TIME=8000\nProg_WAIT_TIME=20000\nCHK_DLK_TIME=3000\n"
                   "[Record]\nDatabase=" + conninfo + "\n").toUtf8());
        ini.close();
        settings_ = settings;
        n_ = n;
        if (!plug())
            return false;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(exe, QStringList{QStringLiteral("--headless"), QStringLiteral("--yes"), QStringLiteral("--port"),
                                    QStringLiteral("COM7"), QStringLiteral("--uploader"), QStringLiteral(KF_ESPOTA_PATH),
                                    QStringLiteral("--station"), name} +
                            extra);
        return tool.waitForStarted();
    }
    // A board on COM7: a simulator of its own (the one before unplugged).
    bool plug()
    {
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            sim.waitForFinished();
        }
        ++boards_;
        sim.setProcessChannelMode(QProcess::MergedChannels);
        sim.start(QStringLiteral(KF_SIM_PATH),
                  {QStringLiteral("--settings=") + settings_, QStringLiteral("--com=7"),
                   QStringLiteral("--ip=127.%1.%2.%3").arg(getpid() % 250 + 1).arg(n_ + 1).arg(boards_)});
        QByteArray simOut;
        while (!simOut.contains("registered") && sim.waitForReadyRead(10000))
            simOut += sim.readAll();
        return simOut.contains("registered");
    }
    // Bounded: reads until the text is there `times` times or the tool has ended.
    bool awaitCount(const QByteArray& text, int times)
    {
        while (out.count(text) < times) {
            if (!tool.waitForReadyRead(30000))
                return out.count(text) >= times;
            out += tool.readAll();
        }
        return true;
    }
    // A single board's run with --json to its end (its input closed): its result event.
    QJsonObject resultOfTheRun()
    {
        tool.closeWriteChannel();
        tool.waitForFinished(90000);
        out += tool.readAll();
        QJsonObject result;
        for (const QByteArray& line : out.split('\n'))
            if (const QJsonObject o = QJsonDocument::fromJson(line).object();
                o.value(QStringLiteral("event")) == QStringLiteral("result"))
                result = o;
        return result;
    }
    // Bounded: reads until the text is there or the tool has ended.
    bool awaitOutput(const QByteArray& text)
    {
        while (!out.contains(text)) {
            if (!tool.waitForReadyRead(30000))
                return out.contains(text);
            out += tool.readAll();
        }
        return true;
    }
    ~StationProcess()
    {
        for (QProcess* p : {&tool, &sim}) {
            p->kill();
            p->waitForFinished();
        }
    }
};
}  // namespace

// One serial number scanned at two stations at the same moment (two real
// station processes, each with a simulated board): one station writes the
// board, the other is asked, as "being written at" the first.
TEST(LineServer, OneSerialScannedAtTwoStationsAtOnceIsWrittenOnce)
{
    START_SERVER(server, {});
    ASSERT_TRUE(server->addStation(QStringLiteral("st1")));
    ASSERT_TRUE(server->addStation(QStringLiteral("st2")));
    QTemporaryDir root;
    StationProcess a, b;
    ASSERT_TRUE(a.start(root.path(), QStringLiteral("A"), server->conninfo(QStringLiteral("st1")), 1));
    ASSERT_TRUE(b.start(root.path(), QStringLiteral("B"), server->conninfo(QStringLiteral("st2")), 2));
    const QByteArray scan("シリアル番号を読み取ってください:");
    ASSERT_TRUE(a.awaitOutput(scan)) << a.out.toStdString();
    ASSERT_TRUE(b.awaitOutput(scan)) << b.out.toStdString();
    // QProcess writes when its own waits run: each scan goes out now.
    for (StationProcess* s : {&a, &b}) {
        s->tool.write("SN000777\n");
        ASSERT_TRUE(s->tool.waitForBytesWritten(5000));
    }
    for (StationProcess* s : {&a, &b})
        s->tool.closeWriteChannel();
    for (StationProcess* s : {&a, &b}) {
        ASSERT_TRUE(s->tool.waitForFinished(90000));
        s->out += s->tool.readAll();
    }
    StationProcess& wrote = a.tool.exitCode() == 0 ? a : b;
    StationProcess& asked = a.tool.exitCode() == 0 ? b : a;
    const QString writer = &wrote == &a ? QStringLiteral("A") : QStringLiteral("B");
    EXPECT_EQ(wrote.tool.exitCode(), 0) << wrote.out.toStdString();
    // Asked, and without an answer (the input ended) no board was written.
    EXPECT_EQ(asked.tool.exitCode(), 7) << asked.out.toStdString();
    EXPECT_TRUE(QString::fromUtf8(asked.out).contains(QStringLiteral("シリアル番号 SN000777 は ") + writer +
                                                      QStringLiteral(" で書き込み中です（")))
        << asked.out.toStdString();
    EXPECT_EQ(server->admin("SELECT count(*) FROM kf.board_runs WHERE serial = 'SN000777' AND code = 0"), "1");
    EXPECT_EQ(server->admin("SELECT station FROM kf.board_runs WHERE serial = 'SN000777'"), writer);
}

// The shift report of the real executable from the server (as a role that
// reads: kf_report) gives the figures of the schema's view.
TEST(LineServer, ReportFromTheServerAgreesWithTheView)
{
    START_SERVER(server, {});
    ASSERT_TRUE(server->addStation(QStringLiteral("st1")));
    server->admin("CREATE ROLE rep LOGIN IN ROLE kf_report");
    Station station(server->conninfo(QStringLiteral("st1")));
    ASSERT_TRUE(station.sender);
    const double seconds[] = {30, 42, 35, 61, 38};
    for (int i = 0; i < 5; ++i) {
        RunRecord run = boardRun(QStringLiteral("A"), QStringLiteral("SN%1").arg(i % 4));
        run.seconds = seconds[i];
        run.outcomeCode = i == 0 ? 1 : 0;
        run.started = QDateTime::currentDateTimeUtc().addSecs(i);
        station.keep(run);
    }
    ASSERT_TRUE(station.sender->waitUntilSent(kSendBound));
    QTemporaryDir folder;
    const QString tool = folder.filePath(QStringLiteral("KestrelFlashV103"));
    ASSERT_TRUE(::link(KF_TOOL_PATH, QFile::encodeName(tool).constData()) == 0 || QFile::copy(KF_TOOL_PATH, tool));
    QProcess report;
    report.start(tool, {QStringLiteral("--report"), QStringLiteral("--json"), QStringLiteral("--record-db"),
                        server->conninfo(QStringLiteral("rep"))});
    ASSERT_TRUE(report.waitForFinished(60000));
    const QByteArray out = report.readAllStandardOutput();
    ASSERT_EQ(report.exitCode(), 0) << report.readAllStandardError().toStdString();
    const QJsonObject all = QJsonDocument::fromJson(out).object().value(QStringLiteral("all")).toObject();
    EXPECT_EQ(all.value(QStringLiteral("boards")).toInt(), 5) << out.toStdString();
    const QStringList view =
        server->admin("SELECT boards, ok, first_pass_yield, cycle_median_s, cycle_p95_s FROM kf.shift_report")
            .split(QLatin1Char('|'));
    ASSERT_EQ(view.size(), 5);
    EXPECT_EQ(all.value(QStringLiteral("ok")).toInt(), view[1].toInt());
    EXPECT_DOUBLE_EQ(all.value(QStringLiteral("firstPassYield")).toDouble(), view[2].toDouble());
    EXPECT_DOUBLE_EQ(all.value(QStringLiteral("cycleMedianSeconds")).toDouble(), view[3].toDouble());
    EXPECT_NEAR(all.value(QStringLiteral("cycleP95Seconds")).toDouble(), view[4].toDouble(), 1e-4);
    // A station's role reads no rows: the report says so instead of figures.
    QProcess refused;
    refused.start(tool, {QStringLiteral("--report"), QStringLiteral("--record-db"), server->conninfo(QStringLiteral("st1"))});
    ASSERT_TRUE(refused.waitForFinished(60000));
    EXPECT_EQ(refused.exitCode(), 64);
    EXPECT_TRUE(QString::fromUtf8(refused.readAllStandardError()).contains(QStringLiteral("サーバーから記録を読めません")));
}

// The server away when a station process writes its board: the board is
// written all the same (exit 0), its result says the row is queued; once the
// server is back, --record-sync sends it (exit 0) under the run id of the
// station's CSV line, and a second --record-sync has nothing left to send.
TEST(LineServer, StationProcessWritesWhileTheServerIsAwayAndRecordSyncSendsLater)
{
    START_SERVER(server, {});
    ASSERT_TRUE(server->addStation(QStringLiteral("st1")));
    ASSERT_TRUE(server->stop());
    QTemporaryDir root;
    StationProcess a;
    ASSERT_TRUE(a.start(root.path(), QStringLiteral("A"), server->conninfo(QStringLiteral("st1")), 3,
                        {QStringLiteral("--json")}));
    const QJsonObject result = a.resultOfTheRun();
    ASSERT_EQ(a.tool.state(), QProcess::NotRunning) << a.out.toStdString();
    ASSERT_EQ(a.tool.exitCode(), 0) << a.out.toStdString();
    EXPECT_EQ(result.value(QStringLiteral("server")).toString(), QStringLiteral("queued")) << a.out.toStdString();
    EXPECT_EQ(result.value(QStringLiteral("unsent")).toInt(), 1);
    EXPECT_TRUE(result.value(QStringLiteral("recorded")).toBool());
    EXPECT_TRUE(a.out.contains("サーバーに接続できません")) << a.out.toStdString();
    QFile csv(a.folder + QStringLiteral("/KestrelFlash/records.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QStringList> rows = csvRows(QString::fromUtf8(csv.readAll()));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].value(14), result.value(QStringLiteral("runId")).toString());

    QProcess early;
    early.start(a.folder + QStringLiteral("/KestrelFlashV103"), {QStringLiteral("--record-sync")});
    ASSERT_TRUE(early.waitForFinished(60000));
    EXPECT_EQ(early.exitCode(), 9) << "rows are left while the server is away";
    ASSERT_TRUE(server->startAgain());
    for (int round = 0; round < 2; ++round) {
        QProcess sync;
        sync.setProcessChannelMode(QProcess::MergedChannels);
        sync.start(a.folder + QStringLiteral("/KestrelFlashV103"), {QStringLiteral("--record-sync")});
        ASSERT_TRUE(sync.waitForFinished(60000));
        const QByteArray said = sync.readAll();
        EXPECT_EQ(sync.exitCode(), 0) << said.toStdString();
        EXPECT_TRUE(said.contains("サーバーへ未送信: 0 件")) << said.toStdString();
    }
    EXPECT_EQ(server->admin("SELECT string_agg(run_id::text, ',') FROM kf.board_runs"), rows[1].value(14));
}

// A server whose schema is of another version is said plainly; nothing is
// sent to it until it is the version this build speaks.
TEST(LineServer, SchemaOfAnotherVersionIsSaidAndNothingIsSent)
{
    START_SERVER(server, {});
    ASSERT_TRUE(server->addStation(QStringLiteral("st1")));
    for (const auto& [version, says] : {std::pair{2, "より新しいです"}, std::pair{0, "より古いです"}}) {
        server->admin(QStringLiteral("UPDATE kf.schema_version SET version = %1").arg(version));
        Station station(server->conninfo(QStringLiteral("st1")));
        ASSERT_TRUE(station.sender);
        station.keep(boardRun(QStringLiteral("A"), QStringLiteral("SN1")));
        EXPECT_FALSE(station.sender->waitUntilSent(kSendBound));
        EXPECT_TRUE(station.logSays(QStringLiteral("サーバーのスキーマ（版 %1）はこのプログラムの版 1 ").arg(version) +
                                    QString::fromUtf8(says)))
            << station.log.join('\n').toStdString();
        server->admin("UPDATE kf.schema_version SET version = 1");
        station.sender->rowWaiting();
        EXPECT_TRUE(station.sender->waitUntilSent(kSendBound));
    }
    EXPECT_EQ(server->admin("SELECT count(*) FROM kf.board_runs"), "2");
}

// The disk under the record full (a small file system of the test's own):
// the real station process writes its board all the same, says the line is
// kept and not recorded; once there is room, --record-sync writes it with
// its run id.
TEST(StationRecord, FullDiskUnderTheRecordKeepsTheLineUntilRecordSync)
{
    QTemporaryDir root, share;
    const auto small = test::SmallFileSystem::mount(share.path());
    if (!small)
        GTEST_SKIP() << "mounting a small file system needs root";
    const QString filler = share.filePath(QStringLiteral("filler"));
    {
        QFile fill(filler);
        ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (fill.write(block) == block.size() && fill.flush()) {
        }
    }
    const QString record = share.filePath(QStringLiteral("records.csv"));
    StationProcess a;
    ASSERT_TRUE(a.start(root.path(), QStringLiteral("A"), {}, 4, {QStringLiteral("--json"), QStringLiteral("--record"), record}));
    const QJsonObject result = a.resultOfTheRun();
    ASSERT_EQ(a.tool.state(), QProcess::NotRunning) << a.out.toStdString();
    ASSERT_EQ(a.tool.exitCode(), 0) << a.out.toStdString();
    EXPECT_FALSE(result.value(QStringLiteral("recorded")).toBool(true)) << a.out.toStdString();
    EXPECT_EQ(result.value(QStringLiteral("kept")).toInt(), 1);
    EXPECT_TRUE(a.out.contains("この記録は保留しました（未記録 1 件）")) << a.out.toStdString();
    EXPECT_FALSE(QFile::exists(record) && QFile(record).size() > 0);

    ASSERT_TRUE(QFile::remove(filler));
    QProcess sync;
    sync.setProcessChannelMode(QProcess::MergedChannels);
    sync.start(a.folder + QStringLiteral("/KestrelFlashV103"), {QStringLiteral("--record-sync"), QStringLiteral("--record"), record});
    ASSERT_TRUE(sync.waitForFinished(60000));
    EXPECT_EQ(sync.exitCode(), 0) << sync.readAll().toStdString();
    QFile csv(record);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QStringList> rows = csvRows(QString::fromUtf8(csv.readAll()));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].value(14), result.value(QStringLiteral("runId")).toString());
    EXPECT_EQ(rows[1].value(7), QStringLiteral("0"));
}

// Three real station processes write board after board through a stop of
// the server; afterwards --record-sync at each, and every run is in the
// server exactly once, under the run ids of the stations' CSV lines.
TEST(LineServer, ThreeStationsWriteThroughAServerStopAndEveryRunArrivesOnce)
{
    START_SERVER(server, {});
    QTemporaryDir root;
    std::vector<std::unique_ptr<StationProcess>> stations;
    for (int i = 0; i < 3; ++i) {
        const QString role = QStringLiteral("st%1").arg(i);
        ASSERT_TRUE(server->addStation(role));
        stations.push_back(std::make_unique<StationProcess>());
        ASSERT_TRUE(stations.back()->start(root.path(), QStringLiteral("S%1").arg(i), server->conninfo(role), 10 + i,
                                           {QStringLiteral("--loop")}));
    }
    const QByteArray next("次のI/Fボードを COM7 に接続してください。");
    const QByteArray gone("COM7 が外されました。");
    const auto allAt = [&](int board) {
        for (auto& s : stations)
            ASSERT_TRUE(s->awaitCount(next, board)) << s->out.toStdString();
    };
    const auto replugAll = [&](int board) {
        // Unplugged the way a simulator goes (SIGTERM: it takes its port away).
        for (auto& s : stations) {
            s->sim.terminate();
            s->sim.waitForFinished();
            ASSERT_TRUE(s->awaitCount(gone, board - 1)) << s->out.toStdString();
            ASSERT_TRUE(s->plug());
        }
    };
    allAt(1);
    ASSERT_TRUE(server->stop());
    replugAll(2);
    allAt(2);
    replugAll(3);
    allAt(3);
    ASSERT_TRUE(server->startAgain());
    replugAll(4);
    allAt(4);
    QStringList csvIds;
    for (auto& s : stations) {
        s->tool.closeWriteChannel();
        ASSERT_TRUE(s->tool.waitForFinished(60000));
        s->out += s->tool.readAll();
        EXPECT_EQ(s->tool.exitCode(), 0) << s->out.toStdString();
        QProcess sync;
        sync.setProcessChannelMode(QProcess::MergedChannels);
        sync.start(s->folder + QStringLiteral("/KestrelFlashV103"), {QStringLiteral("--record-sync")});
        ASSERT_TRUE(sync.waitForFinished(60000));
        EXPECT_EQ(sync.exitCode(), 0) << sync.readAll().toStdString();
        QFile csv(s->folder + QStringLiteral("/KestrelFlash/records.csv"));
        ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
        const QList<QStringList> rows = csvRows(QString::fromUtf8(csv.readAll()));
        ASSERT_EQ(rows.size(), 5) << s->out.toStdString();
        for (const QStringList& row : rows.mid(1)) {
            EXPECT_EQ(row.value(7), QStringLiteral("0"));
            csvIds << row.value(14);
        }
    }
    csvIds.sort();
    EXPECT_EQ(server->admin("SELECT string_agg(run_id::text, ',' ORDER BY run_id::text) FROM kf.board_runs"),
              csvIds.join(QLatin1Char(',')));
    EXPECT_EQ(server->admin("SELECT count(*), count(DISTINCT run_id) FROM kf.board_runs"), "12|12");
    EXPECT_EQ(server->admin("SELECT string_agg(station || ':' || boards, ',' ORDER BY station) FROM kf.stations"),
              "S0:4,S1:4,S2:4");
}
