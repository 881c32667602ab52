#include "launchcheck.h"

#include <QStandardPaths>

namespace kf {

std::optional<Interpreter> pythonInterpreter()
{
    if (!QStandardPaths::findExecutable(QStringLiteral("py")).isEmpty())
        return Interpreter{QStringLiteral("py"), {QStringLiteral("-3")}};
    if (!QStandardPaths::findExecutable(QStringLiteral("python")).isEmpty())
        return Interpreter{QStringLiteral("python"), {}};
    return std::nullopt;
}

// Windows starts a program by its file alone: no "#!" line is read.
QString missingScriptInterpreter(const QString&)
{
    return {};
}

QString bundledUploaderName()
{
    return QStringLiteral("kf-espota.exe");
}

}  // namespace kf
