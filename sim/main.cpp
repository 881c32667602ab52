// kestrel-sim: a simulated interface board on a pseudo-terminal or a TCP port.
// See sim/README.md for the options.
#include "boardsimulator.h"
#include "comregistration.h"
#include "options.h"
#include "ptyport.h"
#include "tcpport.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Filled once by parse and not changed afterwards. main keeps a second copy for replugging, in
// which only comNumber may differ. config goes to the simulated board; most of the other fields
// decide how its line is opened.
struct ProgramOptions {
    sim::SimConfig config;
    // Having a value here is what selects TCP in openLine. While it is unset, a pseudo-terminal is
    // opened and tcpAddress is ignored.
    std::optional<quint16> tcpPort;
    QString tcpAddress = QStringLiteral("127.0.0.1");
    // Empty means the pseudo-terminal is not registered, and comNumber then has no effect. A TCP
    // line is not registered in either case.
    QString settingsFolder;
    std::optional<int> comNumber;
    bool logFrames = false;
    // SIGUSR1 pulls the cable, or plugs it in again, instead of the pull
    // ending the simulator.
    bool replug = false;
};

// The board options are printed from boardOptions(), so an entry added to the table in
// sim/options.cpp appears here without a change. The program options above them are typed by hand
// and must be kept in step with parse.
void usage(FILE* out)
{
    std::fputs("usage: kestrel-sim [--tcp=PORT [--tcp-address=127.X.Y.Z]] [--settings=DIR [--com=N]] [--log]\n"
               "                  [board options...]\n"
               "  --tcp=PORT          listen for the program's TCP transport instead of opening a pseudo-terminal\n"
               "  --tcp-address=ADDR  loopback address to listen on (127.0.0.1)\n"
               "  --settings=DIR      register the pseudo-terminal in DIR/comports.ini\n"
               "  --com=N             under COMN (default: the lowest free number)\n"
               "  --log               print every frame in and out, in hex\n"
               "  --replug            SIGUSR1 pulls the cable or plugs it in again (a new pseudo-terminal under the\n"
               "                      same COM number); a pull no longer ends the simulator\n"
               "board options:\n",
               out);
    for (const sim::OptionSpec& o : sim::boardOptions()) {
        // An option that takes a value is shown as name=VALUE, for example --nack-times=N; a plain
        // switch keeps its bare name.
        const QString name = o.valueName.isEmpty() ? o.name : o.name + QLatin1Char('=') + o.valueName;
        std::fprintf(out, "  --%-22s %s\n", name.toLocal8Bit().constData(), o.help.toLocal8Bit().constData());
    }
}

// On failure the cause has already been printed to stderr, so the caller adds only the usage text.
// Arguments are applied from left to right, and a later one overrides an earlier one that sets the
// same field.
std::optional<ProgramOptions> parse(const QStringList& args)
{
    ProgramOptions p;
    for (const QString& arg : args) {
        if (!arg.startsWith(QLatin1String("--"))) {
            std::fprintf(stderr, "kestrel-sim: unexpected argument %s\n", qPrintable(arg));
            return std::nullopt;
        }
        const QString line = arg.mid(2);
        // Takes everything after the first equals sign, so --settings=/tmp/a=b yields /tmp/a=b.
        const QString value = line.section(QLatin1Char('='), 1);
        bool ok = true;
        if (line.startsWith(QLatin1String("tcp=")))
            p.tcpPort = static_cast<quint16>(value.toUShort(&ok));
        else if (line.startsWith(QLatin1String("tcp-address=")))
            p.tcpAddress = value;
        else if (line.startsWith(QLatin1String("settings=")))
            p.settingsFolder = value;
        else if (line.startsWith(QLatin1String("com=")))
            p.comNumber = value.toInt(&ok);
        else if (line == QLatin1String("log"))
            p.logFrames = true;
        else if (line == QLatin1String("replug"))
            p.replug = true;
        else {
            // Any name not matched above counts as a board option, including a program option
            // given without its equals sign: --tcp is reported as an unknown option. applyOption
            // words its own error, hence the separate return.
            QString error;
            ok = sim::applyOption(p.config, line, &error);
            if (!ok) {
                std::fprintf(stderr, "kestrel-sim: %s\n", qPrintable(error));
                return std::nullopt;
            }
        }
        // Reached with ok false only for a bad number in --tcp or --com, such as --tcp=70000,
        // which does not fit 16 bits.
        if (!ok) {
            std::fprintf(stderr, "kestrel-sim: bad value in %s\n", qPrintable(arg));
            return std::nullopt;
        }
    }
    return p;
}

// SIGINT/SIGTERM end the event loop through a socket pair, so the COM table
// line is removed on the way out; SIGUSR1 (with --replug) reaches onCable.
int g_signalFd = -1;

// Runs in signal context, where very little may be called, so it only writes one byte holding the
// signal number. The real work happens in the event loop, in the notifier's lambda.
void onSignal(int signal)
{
    const char c = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_signalFd, &c, 1);
}

// The returned notifier must live as long as the event loop, since destroying it ends the
// delivery. Null means that no socket pair could be made and no handler was installed.
std::unique_ptr<QSocketNotifier> handleSignals(QCoreApplication& app, std::function<void()> onCable)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return nullptr;
    // Set before any handler is installed, because onSignal writes to it.
    g_signalFd = fds[0];
    const int readEnd = fds[1];
    // Without --replug, onCable is empty and SIGUSR1 keeps its default action, which ends the
    // process.
    if (onCable)
        std::signal(SIGUSR1, onSignal);
    auto notifier = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &app, [readEnd, onCable = std::move(onCable)] {
        char c = 0;
        // One byte is read per activation. If several signals are queued, the notifier fires again
        // for the rest, so each is handled in turn. Any other signal, or a failed read, quits the
        // loop.
        if (::read(readEnd, &c, 1) == 1 && c == char(SIGUSR1) && onCable)
            onCable();
        else
            QCoreApplication::quit();
    });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    return notifier;
}

// The board's end of the line: a TCP port or a pseudo-terminal, registered
// in the COM table when asked. Null when it cannot be opened.
std::unique_ptr<kf::Transport> openLine(const ProgramOptions& o, QTextStream& out,
                                        std::unique_ptr<sim::ComRegistration>& registration)
{
    // The TCP branch returns without touching registration, so callers must expect it to be null
    // even on success.
    if (o.tcpPort) {
        auto tcp = std::make_unique<sim::TcpPort>(QHostAddress(o.tcpAddress), *o.tcpPort);
        if (!tcp->open()) {
            std::fprintf(stderr, "kestrel-sim: cannot listen on %s:%u (loopback addresses only)\n",
                         qPrintable(o.tcpAddress), *o.tcpPort);
            return nullptr;
        }
        out << "kestrel-sim: listening on " << o.tcpAddress << ':' << tcp->port() << Qt::endl;
        return tcp;
    }
    auto pty = std::make_unique<sim::PtyPort>();
    if (!pty->open()) {
        std::fprintf(stderr, "kestrel-sim: cannot open a pseudo-terminal\n");
        return nullptr;
    }
    out << "kestrel-sim: board on " << pty->devicePath() << Qt::endl;
    if (o.settingsFolder.isEmpty())
        return pty;
    // The registration goes to the caller because it must outlive this function. If it fails, the
    // pseudo-terminal just opened is closed again on return.
    registration = sim::ComRegistration::add(o.settingsFolder, pty->devicePath(), o.comNumber);
    if (!registration) {
        std::fprintf(stderr, "kestrel-sim: cannot register in %s\n", qPrintable(o.settingsFolder));
        return nullptr;
    }
    out << "kestrel-sim: registered as COM" << registration->number() << " in " << registration->tablePath()
        << Qt::endl;
    return pty;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Checked before parse, so help is shown even beside a bad argument, and -h is not refused for
    // lacking two dashes.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        usage(stdout);
        return 0;
    }
    const auto options = parse(args);
    if (!options) {
        usage(stderr);
        return 2;
    }
    sim::BoardSimulator board(options->config);
    QTextStream out(stdout);
    if (options->logFrames)
        board.setFrameLog([&out](const QString& line) { out << line << Qt::endl; });
    // Both are declared before the lambdas that refer to them, and they are replaced in place at
    // every replug.
    std::unique_ptr<sim::ComRegistration> registration;
    std::unique_ptr<kf::Transport> line;
    // The cable plugged in again: a new line, registered under the number
    // the old one had, as an adapter keeps its COM number.
    ProgramOptions again = *options;
    const auto plugIn = [&] {
        // The old entry is dropped first, because openLine is about to ask for the same COM
        // number.
        registration.reset();
        line = openLine(again, out, registration);
        if (!line) {
            QCoreApplication::exit(1);
            return;
        }
        out << "kestrel-sim: cable plugged in" << Qt::endl;
        board.plugIn(line.get());
    };
    // Before the line is registered: a signal from then on removes it again.
    const auto signalNotifier = handleSignals(app, options->replug ? std::function<void()>([&] {
        // The line is null after a replug that could not open one; there is then nothing to pull.
        if (!line)
            return;
        if (board.unplugged())
            plugIn();
        else
            board.pullCable();
    }) : std::function<void()>());
    line = openLine(*options, out, registration);
    if (!line)
        return 1;
    // When --com was not given, the number was chosen during registration. Storing it makes a
    // replug ask for that number instead of whichever is free by then.
    if (registration)
        again.comNumber = registration->number();
    const bool replug = options->replug;
    QObject::connect(&board, &sim::BoardSimulator::cablePulled, &app, [&out, replug] {
        out << "kestrel-sim: cable pulled" << Qt::endl;
        if (!replug)
            QCoreApplication::quit();
    });
    QObject::connect(&board, &sim::BoardSimulator::uploadDone, &app, [&out](bool good) {
        out << "kestrel-sim: upload " << (good ? "written" : "refused") << Qt::endl;
    });
    // Attached only after both signals are connected, so that nothing the board emits from here on
    // is missed.
    board.attach(line.get());
    return app.exec();
}
