/*
 * Keeps a process-wide pointer to the request of the latest override.
 */
#include "modemlines.h"

namespace kf {

namespace {
ModemLineRequest* g_request = nullptr;
}  // namespace

ModemLineRequest* modemLineRequest()
{
    return g_request;
}

ModemLineOverride::ModemLineOverride(ModemLineRequest request) : request_(std::move(request)), previous_(g_request)
{
    g_request = &request_;
}

ModemLineOverride::~ModemLineOverride()
{
    // Nested overrides must end in reverse order of creation.
    g_request = previous_;
}

}  // namespace kf
