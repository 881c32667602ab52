#pragma once

#include "toolrunner.h"

#include <cstdint>

namespace kf {

// The over-the-air upload port; the board's own report is not used.
inline constexpr uint16_t kOtaPort = 3232;

struct UploadTarget {
    QString uploaderPath;   // espota.exe, or espota.py run by the system's Python 3
    uint32_t ipAddr = 0;
    uint16_t port = kOtaPort;
    QString password;
    QString imagePath;
};

// The uploader and its options: -i ADDRESS -p PORT --auth=PASSWORD -f IMAGE.
ToolCommand uploaderCommand(const UploadTarget& target);

// The command as a line for the log, with the password masked.
QString uploaderCommandLine(const UploadTarget& target);

}  // namespace kf
