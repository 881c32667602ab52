#include "modemlines.h"

namespace kf {

// Windows clears the lines one call each (EscapeCommFunction).
bool clearModemLines(qintptr, unsigned)
{
    return false;
}

}  // namespace kf
