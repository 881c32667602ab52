/*
 * Writes text as UTF-8 and flushes it; the streams need no preparation here.
 */
#include "consoleoutput.h"

#include <unistd.h>

namespace kf {

void printText(FILE* out, const QString& text)
{
    std::fputs(text.toUtf8().constData(), out);
    std::fflush(out);
}

bool isTerminal(FILE* out)
{
    return out && ::isatty(::fileno(out)) == 1;
}

void useStartingConsole() {}

}  // namespace kf
