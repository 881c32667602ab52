#include "hostsystem.h"

#include <QStandardPaths>

namespace kf {

bool hasDisplay()
{
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

QString userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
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

}  // namespace kf
