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
    uint16_t hostPort = 0;  // the PC's port for the board's connect-back; 0: the uploader picks one
};

// Our own uploader (kf-espota) reads the password from its standard input;
// it is known by its file name. Any other uploader gets it as --auth=.
bool takesPasswordOnStandardInput(const QString& uploaderPath);

// The uploader and its options: -i ADDRESS -p PORT --auth=PASSWORD -r
// [-P HOST_PORT] -f IMAGE (for kf-espota --auth-stdin, the password on
// standard input). -r has the uploader print its progress as a percentage;
// -P makes the port the board connects back to known, so a failure can name
// it. A Python script runs with the system's Python 3 ("py -3" or python on
// Windows).
ToolCommand uploaderCommand(const UploadTarget& target);

// The command as a line for the log, with the password masked.
QString uploaderCommandLine(const UploadTarget& target);

}  // namespace kf
