#pragma once

#include <QString>

namespace kf {

// The file the carried firmware image is extracted to for one run.
inline const QString kImageFileName = QStringLiteral("UOf.bin");

// Folder of the extracted image: beside the settings file (binPath_Mode 1),
// which is where the program can write even when installed in a read-only
// folder, or under the user's application-data folder, named after the
// settings file (that is, after the executable).
QString imageFolder(int binPathMode, const QString& iniPath);

// Copies the carried image named by versionCode, byte for byte, to filePath
// (creating its folder). A failure (no such image, no permission, disk full)
// leaves no partial file and returns false; `why` then names the file or
// folder and the system's reason ("/x/UOf.bin: Permission denied").
bool ExtractImage(const QString& versionCode, const QString& filePath, QString* why = nullptr);

}  // namespace kf
