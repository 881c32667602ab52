/*
 * Translates line flags to TIOCM bits and clears them through one ioctl or its replacement.
 */
#include "modemlines.h"

#include <sys/ioctl.h>

namespace kf {

bool clearModemLines(qintptr handle, unsigned lines)
{
    int bits = 0;
    if (lines & ModemDtr)
        bits |= TIOCM_DTR;
    if (lines & ModemRts)
        bits |= TIOCM_RTS;
    // Nothing to clear counts as success, even on a negative handle.
    if (bits == 0 || handle < 0)
        return bits == 0;
    if (ModemLineRequest* request = modemLineRequest())
        return (*request)(handle, TIOCMBIC, &bits) == 0;
    return ::ioctl(static_cast<int>(handle), TIOCMBIC, &bits) == 0;
}

}  // namespace kf
