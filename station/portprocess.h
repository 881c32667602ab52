#pragma once

#include "portevent.h"

#include <QObject>
#include <QProcess>
#include <optional>

namespace kf {

// One port's line-mode process (--headless --json --loop on its port): its
// events on standard output, its Japanese log on standard error, its
// questions answered on standard input. The journey is the child's; this
// only carries what it says and what the window answers.
class PortProcess final : public QObject {
    Q_OBJECT
public:
    explicit PortProcess(QObject* parent = nullptr);
    ~PortProcess() override;

    void start(const QString& program, const QStringList& arguments);
    bool running() const { return process_.state() != QProcess::NotRunning; }
    qint64 processId() const { return process_.processId(); }
    // One answer line to the question that waits.
    void answer(const QString& line);
    // Ends the process the way a signal ends the line mode: the board's run
    // stops at its next wait and the close gives the board its mode back.
    void stop();

signals:
    void eventArrived(const kf::PortEvent& event);
    void logLine(const QString& line);
    // How it ended: its exit code, or the signal that killed it.
    void ended(int exitCode, std::optional<int> signal);

private:
    void readEvents(bool all);
    void readLog(bool all);
    QProcess process_;
    QByteArray out_, err_;
};

}  // namespace kf
