/*
 * Clears DTR and RTS with one ioctl on Unix, or through a process-wide hook while an override
 * lives.
 */
#include "modemlines.h"

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#endif

namespace kf {

namespace {
ModemLineRequest* g_request = nullptr;
}  // namespace

bool clearModemLines(qintptr handle, unsigned lines)
{
#ifdef Q_OS_UNIX
    int bits = 0;
    if (lines & ModemDtr)
        bits |= TIOCM_DTR;
    if (lines & ModemRts)
        bits |= TIOCM_RTS;
    // With no known line asked for there is nothing to drop, which counts as success whatever the
    // handle.
    if (bits == 0 || handle < 0)
        return bits == 0;
    if (g_request)
        return (*g_request)(handle, TIOCMBIC, &bits) == 0;
    return ::ioctl(static_cast<int>(handle), TIOCMBIC, &bits) == 0;
#else
    // Windows clears the lines one call each (EscapeCommFunction).
    Q_UNUSED(handle);
    Q_UNUSED(lines);
    return false;
#endif
}

ModemLineOverride::ModemLineOverride(ModemLineRequest request) : request_(std::move(request)), previous_(g_request)
{
    g_request = &request_;
}

ModemLineOverride::~ModemLineOverride()
{
    // Nested overrides must end in reverse order of creation, or this puts back a pointer to one
    // already gone.
    g_request = previous_;
}

}  // namespace kf
