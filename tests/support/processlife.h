#pragma once

#include <QtGlobal>
#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <QFile>
#include <QString>
#endif

namespace kf::test {

// Whether the process with this id still runs (on Linux a zombie waiting for
// its parent to collect it counts as ended).
inline bool processAlive(qint64 pid)
{
#ifdef Q_OS_WIN
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
#else
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype after = text.lastIndexOf(") ");
    return after >= 0 && text.mid(after + 2, 1) != "Z";
#endif
}

}  // namespace kf::test
