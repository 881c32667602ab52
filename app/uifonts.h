#pragma once

#include <QFont>

namespace kf {

// The tool's fixed-pitch Japanese face at a pixel size; where the Windows
// face is missing, the first installed one of the fallbacks draws it.
QFont gothicFont(int pixelSize);

}  // namespace kf
