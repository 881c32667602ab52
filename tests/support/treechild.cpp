// A tool that leaves a program of its own running: started without
// arguments it starts itself again with "wait", prints that program's
// process id and then waits itself. Either waits a minute at most.
#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (QCoreApplication::arguments().size() < 2) {
        qint64 pid = 0;
        if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {QStringLiteral("wait")}, {}, &pid))
            return 2;
        std::printf("%lld\n", static_cast<long long>(pid));
        std::fflush(stdout);
    }
    QThread::sleep(60);
    return 0;
}
