/*
 * Builds the strings that name the firmware image, without checking it exists.
 */
#include "firmware.h"

namespace kf {

QString carriedFirmwareVersion()
{
    return QStringLiteral(KF_FIRMWARE_VERSION);
}

QString firmwareResourcePath(const QString& version)
{
    return QStringLiteral(":/RCDATAT/") + version;
}

}  // namespace kf
