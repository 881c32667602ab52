#include "hostsystem.h"

#include <QDir>
#include <QStandardPaths>

namespace kf {

bool hasDisplay()
{
    return true;
}

QString userDataFolder()
{
    // APPDATA is spelled with backslashes, which become Qt's forward slashes; unset or empty, it
    // gives way to the generic data location.
    const QString roaming = qEnvironmentVariable("APPDATA");
    if (!roaming.isEmpty())
        return QDir::fromNativeSeparators(roaming);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString userStateFolder()
{
    // The variable the system sets for every user names the same folder, and
    // lets a test or a station script give a run a folder of its own.
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (QDir::isAbsolutePath(local))
        return QDir::cleanPath(QDir::fromNativeSeparators(local));
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QStringList uploaderFileNames()
{
    return {QStringLiteral("espota.exe"), QStringLiteral("kf-espota.exe")};
}

QStringList uploaderFileExtensions()
{
    return {QStringLiteral("exe")};
}

QString abnormalEndText(int code)
{
    return QStringLiteral("例外 0x") + QString::number(static_cast<uint32_t>(code), 16).toUpper().rightJustified(8, '0');
}

}  // namespace kf
