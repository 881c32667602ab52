/*
 * Builds the upload command from a target, once as the program and argument list to run and once
 * as a log line with the password masked. Both take their options from one helper, so the log
 * keeps the order of the run, though it leaves out a script's interpreter. The uploader's file
 * name decides how the password travels.
 */
#include "uploadercommand.h"

#include "boardtypes.h"
#include "launchcheck.h"

#include <QFileInfo>

namespace kf {

namespace {
QStringList options(const UploadTarget& t, const QStringList& auth)
{
    QStringList list{QStringLiteral("-i"), dottedAddress(t.ipAddr), QStringLiteral("-p"), QString::number(t.port)};
    list << auth << QStringLiteral("-r");
    if (t.hostPort != 0)
        list << QStringLiteral("-P") << QString::number(t.hostPort);
    // The image path has to stay last, because uploaderCommandLine quotes the last entry.
    return list << QStringLiteral("-f") << t.imagePath;
}

QStringList authOnCommandLine(const QString& password)
{
    return {QStringLiteral("--auth=") + password};
}

QString quoted(const QString& s)
{
    return '"' + s + '"';
}
}  // namespace

bool takesPasswordOnStandardInput(const QString& uploaderPath)
{
    // Only the last suffix is dropped: "KF-Espota.exe" matches, "kf-espota.1.exe" gives
    // "kf-espota.1" and does not.
    const QString name = QFileInfo(uploaderPath).completeBaseName();
    return name.compare(QStringLiteral("kf-espota"), Qt::CaseInsensitive) == 0;
}

ToolCommand uploaderCommand(const UploadTarget& t)
{
    ToolCommand command;
    if (takesPasswordOnStandardInput(t.uploaderPath)) {
        // Never in the command line, where every local user can read it.
        command = {t.uploaderPath, options(t, {QStringLiteral("--auth-stdin")}), t.password.toUtf8() + '\n'};
    } else {
        // The public uploader takes the password only as an option.
        command = {t.uploaderPath, options(t, authOnCommandLine(t.password)), {}};
    }
    if (isPythonScript(t.uploaderPath)) {
        const Interpreter python = pythonInterpreter().value_or(Interpreter{QStringLiteral("python3"), {}});
        // The interpreter's own arguments come first, then the script; whatever follows the script
        // path reaches the script as its options.
        command.arguments = python.arguments + QStringList{t.uploaderPath} + command.arguments;
        command.program = python.program;
    }
    return command;
}

QString uploaderCommandLine(const UploadTarget& t)
{
    QStringList parts = options(t, takesPasswordOnStandardInput(t.uploaderPath)
                                       ? QStringList{QStringLiteral("--auth-stdin")}
                                       : authOnCommandLine(QStringLiteral("********")));
    parts.last() = quoted(parts.last());
    return quoted(t.uploaderPath) + ' ' + parts.join(' ');
}

}  // namespace kf
