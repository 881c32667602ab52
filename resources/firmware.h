#pragma once

#include <QString>

namespace kf {

// The version code of the firmware image this build carries ("1050DLK00").
QString carriedFirmwareVersion();

// Resource path of the carried image named by a version code,
// ":/RCDATAT/<version>". Linking kf_resources makes the image available.
QString firmwareResourcePath(const QString& version);

}  // namespace kf
