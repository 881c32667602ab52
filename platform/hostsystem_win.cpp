/*
 * Answers the questions about the host for Windows, from fixed values and the user's own folders.
 */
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
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);  // %LOCALAPPDATA%
}

QStringList uploaderFileNames()
{
    return {QStringLiteral("espota.exe"), QStringLiteral("kf-espota.exe")};
}

QStringList uploaderFileExtensions()
{
    return {QStringLiteral("exe")};
}

}  // namespace kf
