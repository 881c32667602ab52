#pragma once

#include <QString>

namespace kf {

// One string of the executable's version data, by index: 0 CompanyName,
// 1 FileDescription, 2 FileVersion, 3 InternalName, 4 LegalCopyright,
// 5 OriginalFilename, 7 ProductName, 6 and any other ProductVersion.
// A string the executable does not carry gives the empty text.
QString ReadVersionString(int index);

}  // namespace kf
