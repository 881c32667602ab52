/*
 * Maps an index to a constant from versiondata, decoded from UTF-8 at each call; no state is kept.
 */
#include "versioninfo.h"

#include "versiondata.h"

namespace kf {

QString ReadVersionString(int index)
{
    using namespace versiondata;
    switch (index) {
    case 0: return QString::fromUtf8(CompanyName);
    case 1: return QString::fromUtf8(FileDescription);
    case 2: return QString::fromUtf8(FileVersion);
    case 3: return QString::fromUtf8(InternalName);
    case 4: return QString::fromUtf8(LegalCopyright);
    case 5: return QString::fromUtf8(OriginalFilename);
    case 7: return QString::fromUtf8(ProductName);
    // A negative index also lands here, so a wrong index is not reported to the caller.
    default: return QString::fromUtf8(ProductVersion);
    }
}

}  // namespace kf
