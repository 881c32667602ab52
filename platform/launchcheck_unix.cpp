/*
 * Looks up interpreters on the search path and in a script's first line, so that a start that
 * would fail is known beforehand.
 */
#include "launchcheck.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace kf {

namespace {
constexpr qint64 kFirstLineLimit = 256;
}  // namespace

std::optional<Interpreter> pythonInterpreter()
{
    // A script's first line may name "python", which Debian 12 lacks.
    if (!QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        return Interpreter{QStringLiteral("python3"), {}};
    return std::nullopt;
}

QString missingScriptInterpreter(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The limit keeps a binary without line breaks from being read whole; a longer first line is
    // judged by its beginning.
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
        // Options and assignments are passed over: "#!/usr/bin/env -S LANG=C python3 -u" skips
        // "-S" and "LANG=C", then looks up "python3" and stops there.
        for (const QString& word : words.mid(1)) {
            if (word.startsWith('-') || word.contains('='))
                continue;
            return QStandardPaths::findExecutable(word).isEmpty() ? word : QString();
        }
    }
    return {};
}

QString bundledUploaderName()
{
    return QStringLiteral("kf-espota");
}

}  // namespace kf
