#include "uploadercommand.h"

#include "boardtypes.h"

namespace kf {

namespace {
QStringList options(const UploadTarget& t, const QString& password)
{
    QStringList list{QStringLiteral("-i"), dottedAddress(t.ipAddr), QStringLiteral("-p"), QString::number(t.port),
                     QStringLiteral("--auth=") + password, QStringLiteral("-r")};
    if (t.hostPort != 0)
        list << QStringLiteral("-P") << QString::number(t.hostPort);
    return list << QStringLiteral("-f") << t.imagePath;
}

bool isPythonScript(const QString& path)
{
    return path.endsWith(QStringLiteral(".py"), Qt::CaseInsensitive);
}

QString quoted(const QString& s)
{
    return '"' + s + '"';
}
}  // namespace

ToolCommand uploaderCommand(const UploadTarget& t)
{
    // A script's first line may name an interpreter the system lacks.
    if (isPythonScript(t.uploaderPath))
        return {QStringLiteral("python3"), QStringList{t.uploaderPath} + options(t, t.password)};
    return {t.uploaderPath, options(t, t.password)};
}

QString uploaderCommandLine(const UploadTarget& t)
{
    QStringList parts = options(t, QStringLiteral("********"));
    parts.last() = quoted(parts.last());
    return quoted(t.uploaderPath) + ' ' + parts.join(' ');
}

}  // namespace kf
