// A compiled program that tests start in place of an uploader or of a shell
// snippet, the same on every system: no shell, no Python, no "#!" line.
//
// What it does is a list of steps, run in order, each "VERB" or "VERB:VALUE":
//   out:TEXT     writes TEXT to standard output in one write (no line end added)
//   err:TEXT     the same on standard error
//   pause:MS     waits MS milliseconds
//   stdin        copies all of its standard input to standard output
//   line         reads one line of standard input and writes it back as "<line>\n"
//   endless:TEXT writes TEXT again and again until it is ended
//   wait         waits until it is ended (ten minutes at most, so that a copy
//                a test failed to end does not stay for long)
//   child:FILE   starts this program again to wait, on its own (detached), and
//                writes that program's process id into FILE; only where the
//                steps come from the arguments (a copy with a plan would run
//                its plan again)
//   exec:PROGRAM runs PROGRAM with the arguments this program was given, its
//                own standard input and output, and ends with PROGRAM's code
//   exit:N       ends with exit code N
//   crash        ends as a crashed program does: SIGSEGV on Unix, the status of
//                an access violation on Windows (without the debugger an
//                unhandled exception would start under Wine)
//   signal:N     (Unix) ends through signal N
//   deaf         (Unix) from here on ignores the request to end (SIGTERM);
//                Windows has no such request
// After the last step it ends with code 0.
//
// The steps come from its arguments, unless a plan lies beside the program:
// a copy at PATH reads PATH.plan, a JSON array of the steps, and then takes
// its arguments as what a tool under test gave it (an uploader gets its
// options from the tool, so its steps cannot come from there). A test makes
// such a copy with kf::test::copyStandIn (standin.h).
//
// Text is written as given, in the system's code page, byte for byte: no
// line-end translation on Windows.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <optional>
#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <qt_windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace {

constexpr int kBadStep = 125;
constexpr unsigned long kLongestWaitSeconds = 600;

void write(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QByteArray readAllInput()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return in.readAll();
}

QString readInputLine()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return QString::fromLocal8Bit(in.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
}

[[noreturn]] void crash()
{
#ifdef Q_OS_WIN
    TerminateProcess(GetCurrentProcess(), EXCEPTION_ACCESS_VIOLATION);
    std::abort();
#else
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
    std::abort();
#endif
}

int execute(const QString& program, const QStringList& arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setInputChannelMode(QProcess::ForwardedInputChannel);
    child.start(program, arguments);
    if (!child.waitForStarted(-1) || !child.waitForFinished(-1))
        return kBadStep;
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : kBadStep;
}

// Starts this program again to wait; false when it could not.
bool startWaitingChild(const QString& pidFile)
{
    qint64 pid = 0;
    QFile file(pidFile);
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), {QStringLiteral("wait")}, {}, &pid) &&
           file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(pid)) > 0;
}

// Runs one step; a value when the program ends with it. `planned`: the steps
// came from a plan, and `arguments` are the ones the program was given.
std::optional<int> run(const QString& step, const QStringList& arguments, bool planned)
{
    const qsizetype colon = step.indexOf(QLatin1Char(':'));
    const QString verb = colon < 0 ? step : step.left(colon);
    const QString value = colon < 0 ? QString() : step.mid(colon + 1);
    if (verb == QLatin1String("out")) {
        write(stdout, value);
    } else if (verb == QLatin1String("err")) {
        write(stderr, value);
    } else if (verb == QLatin1String("pause")) {
        QThread::msleep(value.toULong());
    } else if (verb == QLatin1String("stdin")) {
        write(stdout, QString::fromLocal8Bit(readAllInput()));
    } else if (verb == QLatin1String("line")) {
        write(stdout, QLatin1Char('<') + readInputLine() + QStringLiteral(">\n"));
    } else if (verb == QLatin1String("endless")) {
        for (;;)
            write(stdout, value);
    } else if (verb == QLatin1String("wait")) {
        QThread::sleep(kLongestWaitSeconds);
    } else if (verb == QLatin1String("child") && !planned) {
        if (!startWaitingChild(value))
            return kBadStep;
    } else if (verb == QLatin1String("exec")) {
        return execute(value, arguments);
    } else if (verb == QLatin1String("exit")) {
        return value.toInt();
    } else if (verb == QLatin1String("crash")) {
        crash();
#ifndef Q_OS_WIN
    } else if (verb == QLatin1String("signal")) {
        std::signal(value.toInt(), SIG_DFL);
        ::kill(::getpid(), value.toInt());
        QThread::sleep(kLongestWaitSeconds);
    } else if (verb == QLatin1String("deaf")) {
        std::signal(SIGTERM, SIG_IGN);
#endif
    } else {
        write(stderr, QStringLiteral("kf-standin: unknown step \"%1\"\n").arg(step));
        return kBadStep;
    }
    return std::nullopt;
}

// The plan beside this copy, or nothing when there is none.
std::optional<QStringList> planBesideThisCopy()
{
    QFile file(QCoreApplication::applicationFilePath() + QStringLiteral(".plan"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringList steps;
    for (const QJsonValue& step : QJsonDocument::fromJson(file.readAll()).array())
        steps << step.toString();
    return steps;
}

}  // namespace

int main(int argc, char* argv[])
{
#ifdef Q_OS_WIN
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    const QStringList given = QCoreApplication::arguments().mid(1);
    const std::optional<QStringList> plan = planBesideThisCopy();
    const QStringList steps = plan ? *plan : given;
    const QStringList arguments = plan ? given : QStringList();
    for (const QString& step : steps) {
        if (const std::optional<int> code = run(step, arguments, plan.has_value()))
            return *code;
    }
    return 0;
}
