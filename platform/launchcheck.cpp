/*
 * Tells before a start whether a program file can be run, giving the obstacle as Japanese text, or
 * an empty text when none was found. launchProblem treats Python scripts apart: they need a
 * readable file and an interpreter on the search path, while other files need the right to execute
 * and, outside Windows, the interpreter their first line names. bundledUploader puts its candidate
 * through the same check.
 */
#include "launchcheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace kf {

namespace {
#ifdef Q_OS_WIN
const QString kBundledUploaderName = QStringLiteral("kf-espota.exe");
#else
const QString kBundledUploaderName = QStringLiteral("kf-espota");
#endif
}  // namespace

#ifndef Q_OS_WIN
namespace {
constexpr qint64 kFirstLineLimit = 256;

// The interpreter a "#!" line names, and for "/usr/bin/env NAME" that name.
QString missingScriptInterpreter(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives no complaint: a binary may be executable without being
    // readable.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The limit matters for binaries, which may run on for long without a line break.
    const QByteArray line = file.readLine(kFirstLineLimit).trimmed();
    if (!line.startsWith("#!"))
        return {};
    const QStringList words = QString::fromLocal8Bit(line.mid(2)).split(' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    const QFileInfo interpreter(words.first());
    if (!interpreter.isFile() || !interpreter.isExecutable())
        return words.first();
    if (interpreter.fileName() == QLatin1String("env")) {
        for (const QString& word : words.mid(1)) {
            // Options and assignments of env are passed over: "/usr/bin/env -S python3 -u" looks
            // for python3.
            if (word.startsWith('-') || word.contains('='))
                continue;
            return QStandardPaths::findExecutable(word).isEmpty() ? word : QString();
        }
    }
    return {};
}
}  // namespace
#endif

bool isPythonScript(const QString& path)
{
    return path.endsWith(QStringLiteral(".py"), Qt::CaseInsensitive);
}

std::optional<Interpreter> pythonInterpreter()
{
#ifdef Q_OS_WIN
    // The launcher is tried first because its -3 asks for Python 3 by name.
    if (!QStandardPaths::findExecutable(QStringLiteral("py")).isEmpty())
        return Interpreter{QStringLiteral("py"), {QStringLiteral("-3")}};
    if (!QStandardPaths::findExecutable(QStringLiteral("python")).isEmpty())
        return Interpreter{QStringLiteral("python"), {}};
#else
    // A script's first line may name "python", which Debian 12 lacks.
    if (!QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        return Interpreter{QStringLiteral("python3"), {}};
#endif
    return std::nullopt;
}

QString launchProblem(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return QStringLiteral("ファイルが見つかりません: ") + path;
    // The interpreter opens the script as a file, so a script without the execute permission is
    // accepted.
    if (isPythonScript(path)) {
        if (!info.isReadable())
            return QStringLiteral("ファイルを読み出せません: ") + path;
        if (!pythonInterpreter())
            return QStringLiteral("Python 3 が見つかりません: ") + path;
        return {};
    }
    if (!info.isExecutable())
        return QStringLiteral("実行権限がありません: ") + path;
#ifndef Q_OS_WIN
    const QString interpreter = missingScriptInterpreter(path);
    if (!interpreter.isEmpty())
        return QStringLiteral("スクリプトのインタプリタが見つかりません: ") + interpreter;
#endif
    return {};
}

QString bundledUploader(const QString& executablePath)
{
    // The folder is the executable's own, so the working directory plays no part.
    const QString path = QFileInfo(executablePath).dir().filePath(kBundledUploaderName);
    return QFileInfo(path).isFile() && launchProblem(path).isEmpty() ? path : QString();
}

}  // namespace kf
