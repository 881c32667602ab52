// What the production record adds to a board's run: records.csv alone, and
// with the line's server up and away (a PostgreSQL 15 server of the
// benchmark's own); and how fast the outbox drains once a server that was
// away for an hour is back.
#include "pgserver.h"
#include "recordkeeper.h"
#include "recordsender.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

using namespace kf;

namespace {

RunRecord boardRun(int n)
{
    RunRecord run;
    run.runId = QUuid::createUuid();
    run.started = QDateTime::currentDateTime();
    run.pcName = QStringLiteral("line-pc");
    run.comPort = QStringLiteral("COM7");
    run.station = QStringLiteral("A");
    run.serial = QStringLiteral("SN%1").arg(n, 8, 10, QLatin1Char('0'));
    run.modelName = QStringLiteral("XB-RM31 rev.B");
    run.romBefore = QStringLiteral("1040DLK00");
    run.romAfter = QStringLiteral("1050DLK00");
    run.imageSha256 = QString(64, QLatin1Char('a'));
    run.seconds = 4.5;
    return run;
}

// One server for every benchmark of the run.
test::PgServer* server()
{
    static std::unique_ptr<test::PgServer> s = [] {
        QString why;
        auto started = test::PgServer::start({}, why);
        if (started)
            started->addStation(QStringLiteral("st1"));
        return started;
    }();
    return s.get();
}

enum class Server { None, Up, Away };

// The time keep() takes, board after board: what the journey waits for.
void recordRun(benchmark::State& state, Server mode)
{
    if (mode != Server::None && !server()) {
        state.SkipWithError("no PostgreSQL 15 server here");
        return;
    }
    QTemporaryDir dir;
    RecordKeeper keeper(dir.filePath(QStringLiteral("outbox")));
    std::unique_ptr<RecordSender> sender;
    if (mode != Server::None) {
        if (mode == Server::Away)
            server()->stop();
        QString problem;
        sender = RecordSender::start(server()->conninfo(QStringLiteral("st1")), keeper.outbox().folder(),
                                     [](const QString&) {}, problem);
        keeper.useServer([&sender] { sender->rowWaiting(); });
    }
    const QString record = dir.filePath(QStringLiteral("records.csv"));
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(keeper.keep(record, boardRun(n++)));
    if (sender && mode == Server::Up)
        sender->waitUntilSent(Millis(60000));
    sender.reset();
    if (mode == Server::Away)
        server()->startAgain();
}

// Rows kept through an hour away (ten stations at a board a minute: 600),
// then the server back: rows per second until the outbox is empty.
void BM_SendAfterAnHourAway(benchmark::State& state)
{
    if (!server()) {
        state.SkipWithError("no PostgreSQL 15 server here");
        return;
    }
    constexpr int kRows = 600;
    double rowsPerSecond = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const RecordOutbox outbox(dir.filePath(QStringLiteral("outbox")));
        for (int i = 0; i < kRows; ++i)
            outbox.put(OutboxQueue::Server, boardRun(i));
        state.ResumeTiming();
        const auto since = std::chrono::steady_clock::now();
        QString problem;
        auto sender = RecordSender::start(server()->conninfo(QStringLiteral("st1")), outbox.folder(),
                                          [](const QString&) {}, problem);
        while (sender->unsent() > 0 && !sender->waitUntilSent(Millis(60000))) {
        }
        rowsPerSecond = kRows / std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    }
    state.counters["rows_per_second"] = rowsPerSecond;
}

}  // namespace

BENCHMARK_CAPTURE(recordRun, csv_only, Server::None)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(3);
BENCHMARK_CAPTURE(recordRun, server_up, Server::Up)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(3);
BENCHMARK_CAPTURE(recordRun, server_away, Server::Away)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(3);
BENCHMARK(BM_SendAfterAnHourAway)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
