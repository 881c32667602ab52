#include "portstation.h"

#include "clock.h"
#include "consoleoutput.h"
#include "jsonevents.h"
#include "mainwindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace kf {

namespace {
// One port's child and what it has written that is not a whole line yet.
struct PortChild {
    QString port;
    QProcess process;
    QByteArray out;
    QByteArray err;
};

// Whole lines from the buffer, each handed on; a last line without its end
// too when the child has ended.
void passLines(QByteArray& buffer, bool ended, const std::function<void(const QString&)>& pass)
{
    takeWholeLines(buffer, ended, [&pass](const QByteArray& line) { pass(QString::fromUtf8(line)); });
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
    flag(o.json, "--json");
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
    if (const auto problem = stationProblem(form))
        return *problem;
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
        PortChild* c = child.get();
        const QString prefix = QLatin1Char('[') + c->port + QStringLiteral("] ");
        // The events already name their port; every log line gets it in front.
        const auto passOut = [c, prefix, &options](bool ended) {
            passLines(c->out, ended, [&](const QString& line) {
                printText(stdout, (options.json ? line : prefix + line) + QLatin1Char('\n'));
            });
        };
        const auto passErr = [c, prefix](bool ended) {
            passLines(c->err, ended, [&](const QString& line) { printText(stderr, prefix + line + QLatin1Char('\n')); });
        };
        QObject::connect(&c->process, &QProcess::readyReadStandardOutput, [c, passOut] {
            c->out += c->process.readAllStandardOutput();
            passOut(false);
        });
        QObject::connect(&c->process, &QProcess::readyReadStandardError, [c, passErr] {
            c->err += c->process.readAllStandardError();
            passErr(false);
        });
        QObject::connect(&c->process, &QProcess::finished, [c, passOut, passErr] {
            c->out += c->process.readAllStandardOutput();
            c->err += c->process.readAllStandardError();
            passOut(true);
            passErr(true);
        });
        c->process.start(QCoreApplication::applicationFilePath(),
                         childArguments(forPorts, c->port, turnFile, options.wifi.value(i)));
        children.push_back(std::move(child));
    }

    const auto allEnded = [&children] {
        return std::all_of(children.begin(), children.end(),
                           [](const auto& c) { return c->process.state() == QProcess::NotRunning; });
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
    for (const auto& c : children) {
        const bool exited = c->process.error() != QProcess::FailedToStart &&
                            c->process.exitStatus() == QProcess::NormalExit;
        codeByPort[c->port] = exited ? c->process.exitCode() : kExitSignalBase + 9;
    }
    for (const QString& line : portTallyLines(codeByPort))
        form.AddLog(line, true);
    const bool allWritten = std::all_of(codeByPort.begin(), codeByPort.end(), [](const auto& p) { return p.second == 0; });
    const int code = runStopSignal() != 0 ? kExitSignalBase + runStopSignal()
                     : allWritten         ? 0
                                          : kExitLoopNotAllWritten;
    if (options.json)
        JsonEvents([](const QString& line) { printText(stdout, line); }).ports(code, codeByPort);
    return code;
}

}  // namespace kf
