#pragma once

#include <qt_windows.h>

#include <cstdio>

namespace kf {

// The system's handle behind a C stream; null when there is none. A program
// for the windows started from a console without handles has its C standard
// streams never opened; once it is attached to that console, the standard
// handles are the console's own (readable and writable, unlike a CONOUT$
// opened for writing only), and those are what its standard streams mean.
HANDLE systemHandleOf(FILE* stream);

}  // namespace kf
