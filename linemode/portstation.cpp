#include "portstation.h"

#include "clock.h"
#include "consoleoutput.h"
#include "firmwareimage.h"
#include "hostsystem.h"
#include "jsonevents.h"
#include "mainwindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

namespace kf {

namespace {
// How a port's process ended: its own exit code, or, when it did not end by
// itself, the code and the cause line the station gives it.
struct PortEnd {
    int code = 0;
    QString causeLine;      // empty: the process ended by itself
    bool abnormal = false;  // not by itself, and not by the stop either
};

// One port's child, what it has written that is not a whole line yet, and
// what its events told of the board it writes.
struct PortChild {
    QString port;     // as --ports named it
    QString comName;  // "COM53", as its events and record lines name it
    QProcess process;
    QByteArray out;
    QByteArray err;
    std::optional<PortEnd> end;  // once it has ended
    // From a board's start (the child's own, then each identification of a
    // loop) until its result: a child that ends abnormally meanwhile leaves
    // that board without its result, and the station gives it one.
    bool boardOpen = true;
    TQS7DLKProgAppForm::RunStart start;
    QJsonObject board;  // the board event's fields
};

// Whole lines from the buffer, each handed on; a last line without its end
// too when the child has ended.
void passLines(QByteArray& buffer, bool ended, const std::function<void(const QString&)>& pass)
{
    takeWholeLines(buffer, ended, [&pass](const QByteArray& line) { pass(QString::fromUtf8(line)); });
}

// Takes what an event says of the child's board; false for a line that is no event.
bool followEvent(PortChild& c, const QString& line)
{
    const QJsonObject event = QJsonDocument::fromJson(line.toUtf8()).object();
    const QString name = event.value(QStringLiteral("event")).toString();
    if (name.isEmpty())
        return false;
    if (const QString port = event.value(QStringLiteral("port")).toString(); !port.isEmpty())
        c.comName = port;
    if (name == QLatin1String("phase") && event.value(QStringLiteral("phase")).toString() == QLatin1String("identify")) {
        c.boardOpen = true;
        c.start = {};
        c.start.runId = QUuid::fromString(event.value(QStringLiteral("runId")).toString());
        c.board = {};
    } else if (name == QLatin1String("board")) {
        c.board = event;
    } else if (name == QLatin1String("result")) {
        c.boardOpen = false;
    }
    return true;
}

PortEnd portEnd(const QProcess& process)
{
    if (process.error() == QProcess::FailedToStart)
        return {kExitPortCrashed,
                QStringLiteral("原因: ポートの処理を開始できませんでした（") + process.errorString() + QStringLiteral("）。"),
                true};
    if (process.exitStatus() == QProcess::NormalExit)
        return {process.exitCode(), {}};
    // After a crash QProcess gives what ended it as the exit code.
    const QString cause =
        QStringLiteral("原因: ポートの処理が") + abnormalEndText(process.exitCode()) + QStringLiteral(" で終了しました。");
    // While the station stops, the stop's signal may reach a child twice (its
    // process group, and the station passing it on), the second as it ends.
    if (runStopSignal() != 0)
        return {kExitSignalBase + runStopSignal(), cause};
    return {kExitPortCrashed, cause, true};
}

// The board a port's process left without its result: its record line and
// its result event, which that process can no longer write.
void recordLostBoard(TQS7DLKProgAppForm& form, const PortChild& c, const PortEnd& end, JsonEvents* events)
{
    RunRecord run;
    run.started = c.start.at;
    run.pcName = QSysInfo::machineHostName();
    run.comPort = c.comName;
    run.modelName = c.board.value(QStringLiteral("model")).toString();
    run.targetId = c.board.value(QStringLiteral("targetId")).toString();
    run.romBefore = c.board.value(QStringLiteral("romVersion")).toString();
    run.outcomeCode = end.code;
    run.cause = end.causeLine;
    run.seconds = ticksSince(c.start.tick, appClock().tickCount()) / 1000.0;
    run.station = form.Station;
    run.runId = c.start.runId;
    const RecordState kept = form.AppendRecord(run);
    if (events) {
        events->setPort(c.comName);
        events->setRunId(run.runId);
        events->result(run, form.State.FFirmVersion, kept);
    }
}

// The image a port's process that ended abnormally left in its folder.
void removeLostImage(const TAppState& state, const QString& comName)
{
    const QDir folder(QDir(imageFolder(state.opt.binPath_Mode, state.opt.IniPath)).filePath(comName));
    QFile::remove(folder.filePath(kImageFileName));
    QDir().rmdir(folder.path());
}
}  // namespace

void takeWholeLines(QByteArray& buffer, bool all, const std::function<void(const QByteArray&)>& take)
{
    qsizetype start = 0;
    for (qsizetype end; (end = buffer.indexOf('\n', start)) >= 0; start = end + 1)
        take(buffer.mid(start, end - start));
    buffer.remove(0, start);
    if (all && !buffer.isEmpty())
        take(std::exchange(buffer, {}));
}

QStringList childArguments(const LineOptions& o, const QString& port, const QString& wifiTurnFile,
                           const QString& wifiDevice)
{
    QStringList args{QStringLiteral("--headless"), QStringLiteral("--station-port"), QStringLiteral("--port"), port};
    const auto flag = [&args](bool on, const char* name) {
        if (on)
            args << QLatin1String(name);
    };
    const auto value = [&args](const QString& v, const char* name) {
        if (!v.isEmpty())
            args << QLatin1String(name) << v;
    };
    value(o.uploader, "--uploader");
    flag(o.yes, "--yes");
    flag(o.verbose, "--verbose");
    flag(o.loop, "--loop");
    value(o.record, "--record");
    value(o.recordDb, "--record-db");
    flag(o.joinAp, "--join-ap");
    // The station follows each board through its events (standard output);
    // the log comes on standard error.
    args << QStringLiteral("--json");
    flag(o.serialPrompt, "--serial-prompt");
    value(o.station, "--station");
    value(wifiTurnFile, "--wifi-turn");
    value(wifiDevice, "--wifi-device");
    return args;
}

QStringList portTallyLines(const std::map<QString, int>& codeByPort)
{
    int ok = 0;
    for (const auto& [port, code] : codeByPort)
        ok += code == 0 ? 1 : 0;
    QStringList lines{QStringLiteral("集計: %1ポート OK %2 / NG %3")
                          .arg(codeByPort.size())
                          .arg(ok)
                          .arg(int(codeByPort.size()) - ok)};
    for (const auto& [port, code] : codeByPort)
        lines << QStringLiteral("  %1 %2 %3 %4")
                     .arg(port, code == 0 ? QStringLiteral("OK") : QStringLiteral("NG"))
                     .arg(code)
                     .arg(outcomeText(code));
    return lines;
}

int runPortStation(TQS7DLKProgAppForm& form, const LineOptions& options)
{
    FILE* const logOut = options.json ? stderr : stdout;
    const auto log = [logOut](const QString& line) { printText(logOut, line + QLatin1Char('\n')); };
    form.EchoLog(log);
    form.LogStartupNotes();
    JsonEvents events([](const QString& line) { printText(stdout, line); });
    JsonEvents* const json = options.json ? &events : nullptr;
    if (const auto problem = stationProblem(form)) {
        if (json)
            json->ports(*problem, {});
        return *problem;
    }
    // Every port takes the uploader decided here (the bundled one where none was set).
    LineOptions forPorts = options;
    forPorts.uploader = form.State.opt.App_ESPOta;

    // The lock's folder lives as long as this run; the children only lock a file in it.
    QTemporaryDir turnFolder;
    const QString turnFile =
        options.wifi.isEmpty() ? QDir(turnFolder.path()).filePath(QStringLiteral("wifi.lock")) : QString();
    std::vector<std::unique_ptr<PortChild>> children;
    for (qsizetype i = 0; i < options.ports.size(); ++i) {
        auto child = std::make_unique<PortChild>();
        child->port = options.ports[i];
        const auto number = comNumberForPort(child->port, form.Enumerator.settingsFolder);
        child->comName = number ? QStringLiteral("COM") + QString::number(*number) : child->port;
        PortChild* c = child.get();
        const QString prefix = QLatin1Char('[') + c->port + QStringLiteral("] ");
        // The events already name their port; every log line gets it in front.
        const auto passOut = [c, prefix, json, log](bool ended) {
            passLines(c->out, ended, [&](const QString& line) {
                if (!followEvent(*c, line))
                    log(prefix + line);
                else if (json)
                    printText(stdout, line + QLatin1Char('\n'));
            });
        };
        const auto passErr = [c, prefix, log](bool ended) {
            passLines(c->err, ended, [&](const QString& line) { log(prefix + line); });
        };
        QObject::connect(&c->process, &QProcess::readyReadStandardOutput, [c, passOut] {
            c->out += c->process.readAllStandardOutput();
            passOut(false);
        });
        QObject::connect(&c->process, &QProcess::readyReadStandardError, [c, passErr] {
            c->err += c->process.readAllStandardError();
            passErr(false);
        });
        // At once, not at the station's end: a --loop station runs all day.
        const auto ended = [c, passOut, passErr, prefix, json, &form] {
            if (c->end)
                return;
            c->out += c->process.readAllStandardOutput();
            c->err += c->process.readAllStandardError();
            passOut(true);
            passErr(true);
            c->end = portEnd(c->process);
            // Ended by the stop once its board was done: nothing was lost.
            if (c->end->causeLine.isEmpty() || (!c->end->abnormal && !c->boardOpen))
                return;
            form.AddLog(prefix + c->end->causeLine, true);
            removeLostImage(form.State, c->comName);
            if (c->boardOpen)
                recordLostBoard(form, *c, *c->end, json);
        };
        QObject::connect(&c->process, &QProcess::finished, ended);
        QObject::connect(&c->process, &QProcess::errorOccurred, [c, ended] {
            if (c->process.error() == QProcess::FailedToStart)
                ended();
        });
        c->process.start(QCoreApplication::applicationFilePath(),
                         childArguments(forPorts, c->port, turnFile, options.wifi.value(i)));
        children.push_back(std::move(child));
    }

    const auto allEnded = [&children] {
        return std::all_of(children.begin(), children.end(), [](const auto& c) { return c->end.has_value(); });
    };
    appClock().waitExternalUntil(allEnded, Millis(std::chrono::hours(24 * 365)));
    if (!allEnded()) {
        // A stop for this process is one for every port: each child ends
        // its board's run the way the close does.
        ClosingWaits closing;
        for (const auto& c : children)
            c->process.terminate();
        appClock().waitExternalUntil(allEnded, Millis(std::chrono::hours(1)));
    }

    std::map<QString, int> codeByPort;
    for (const auto& c : children)
        codeByPort[c->port] = c->end ? c->end->code : kExitPortCrashed;
    for (const QString& line : portTallyLines(codeByPort))
        form.AddLog(line, true);
    const bool allWritten = std::all_of(codeByPort.begin(), codeByPort.end(), [](const auto& p) { return p.second == 0; });
    const bool crashed = std::any_of(children.begin(), children.end(),
                                     [](const auto& c) { return !c->end || c->end->abnormal; });
    const int code = runStopSignal() != 0 ? kExitSignalBase + runStopSignal()
                     : crashed            ? kExitPortCrashed
                     : allWritten         ? 0
                                          : kExitLoopNotAllWritten;
    if (json) {
        json->setPort({});
        json->setRunId({});
        json->ports(code, codeByPort);
    }
    return code;
}

}  // namespace kf
