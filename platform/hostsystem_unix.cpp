/*
 * Answers questions about the host from environment variables, Qt's standard paths and fixed
 * names, keeping no state between calls.
 */
#include "hostsystem.h"

#include <QDir>
#include <QStandardPaths>

namespace kf {

bool hasDisplay()
{
    // Being set is enough: a variable with an empty value counts too.
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

QString userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString userStateFolder()
{
    // Qt 6.4 knows no state location: the base directory rule itself, where
    // only an absolute path counts.
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset or empty variable gives an empty string, which is not absolute, so it also falls
    // through to the home folder.
    if (QDir::isAbsolutePath(state))
        return QDir::cleanPath(state);
    return QDir::homePath() + QStringLiteral("/.local/state");
}

QStringList uploaderFileNames()
{
    return {QStringLiteral("espota.exe"), QStringLiteral("espota.py"), QStringLiteral("espota"),
            QStringLiteral("kf-espota")};
}

QStringList uploaderFileExtensions()
{
    return {QStringLiteral("exe"), QStringLiteral("py")};
}

QString abnormalEndText(int code)
{
    return QStringLiteral("シグナル ") + QString::number(code);
}

}  // namespace kf
