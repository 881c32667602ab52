/*
 * Finds the first reason a program cannot start, going by its name and permissions without running
 * it, and applies the same test to the bundled uploader.
 */
#include "launchcheck.h"

#include <QDir>
#include <QFileInfo>

namespace kf {

bool isPythonScript(const QString& path)
{
    return path.endsWith(QStringLiteral(".py"), Qt::CaseInsensitive);
}

QString launchProblem(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return QStringLiteral("ファイルが見つかりません: ") + path;
    // The interpreter reads the script, so read permission is what counts, not the execute bit.
    if (isPythonScript(path)) {
        if (!info.isReadable())
            return QStringLiteral("ファイルを読み出せません: ") + path;
        if (!pythonInterpreter())
            return QStringLiteral("Python 3 が見つかりません: ") + path;
        return {};
    }
    if (!info.isExecutable())
        return QStringLiteral("実行権限がありません: ") + path;
    // An empty answer also covers a file that could not be opened for reading, so an execute-only
    // program passes.
    const QString interpreter = missingScriptInterpreter(path);
    if (!interpreter.isEmpty())
        return QStringLiteral("スクリプトのインタプリタが見つかりません: ") + interpreter;
    return {};
}

QString bundledUploader(const QString& executablePath)
{
    const QString path = QFileInfo(executablePath).dir().filePath(bundledUploaderName());
    return QFileInfo(path).isFile() && launchProblem(path).isEmpty() ? path : QString();
}

}  // namespace kf
