#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace kf::test {

// What the system adds to a program's file name.
#ifdef Q_OS_WIN
inline const QString kProgramSuffix = QStringLiteral(".exe");
#else
inline const QString kProgramSuffix;
#endif

// A name under which the start-up takes a file as the uploader without
// running it: Windows takes a program by its name; elsewhere a Python script
// needs no run permission (python3 is there).
#ifdef Q_OS_WIN
inline const QString kUploaderFileName = QStringLiteral("espota.exe");
#else
inline const QString kUploaderFileName = QStringLiteral("espota.py");
#endif

// An empty uploader file of that name in `folder`: its path, or empty when
// it could not be made.
inline QString makeUploaderFile(const QString& folder)
{
    const QString path = QDir(folder).filePath(kUploaderFileName);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) ? path : QString();
}

}  // namespace kf::test
