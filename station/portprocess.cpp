#include "portprocess.h"

#include "portstation.h"

namespace kf {

PortProcess::PortProcess(QObject* parent) : QObject(parent)
{
    connect(&process_, &QProcess::readyReadStandardOutput, this, [this] { readEvents(false); });
    connect(&process_, &QProcess::readyReadStandardError, this, [this] { readLog(false); });
    connect(&process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        readEvents(true);
        readLog(true);
        // A crash's code is the signal that ended it.
        emit ended(code, status == QProcess::CrashExit ? std::optional<int>(code) : std::nullopt);
    });
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            emit logLine(QStringLiteral("ポートの処理を起動できません: ") + process_.errorString());
            emit ended(-1, std::nullopt);
        }
    });
}

PortProcess::~PortProcess()
{
    // The window waits for every port before it goes; this is the last guard.
    process_.disconnect(this);
    if (running()) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

void PortProcess::start(const QString& program, const QStringList& arguments)
{
    out_.clear();
    err_.clear();
    process_.start(program, arguments);
}

void PortProcess::answer(const QString& line)
{
    process_.write(line.toUtf8() + '\n');
}

void PortProcess::stop()
{
    if (!running())
        return;
    // The end of its input ends a port that waits for its next board, and
    // declines any question still to come, where no signal reaches it.
    process_.closeWriteChannel();
    process_.terminate();
}

void PortProcess::readEvents(bool all)
{
    out_ += process_.readAllStandardOutput();
    takeWholeLines(out_, all, [this](const QByteArray& line) {
        if (const auto e = parsePortEvent(line))
            emit eventArrived(*e);
    });
}

void PortProcess::readLog(bool all)
{
    err_ += process_.readAllStandardError();
    takeWholeLines(err_, all, [this](const QByteArray& line) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty())
            emit logLine(text);
    });
}

}  // namespace kf
