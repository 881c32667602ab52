#pragma once

#include <QString>

namespace kf {

// The file the carried firmware image is extracted to for one run.
inline const QString kImageFileName = QStringLiteral("UOf.bin");

// Folder of the extracted image: beside the settings file (binPath_Mode 1) or
// under the user's application-data folder.
QString imageFolder(int binPathMode, const QString& executablePath);

// Copies the carried image named by versionCode, byte for byte, to filePath
// (creating its folder). A failure (no such image, no permission, disk full)
// leaves no partial file and returns false.
bool ExtractImage(const QString& versionCode, const QString& filePath);

}  // namespace kf
