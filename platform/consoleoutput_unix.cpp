#include "consoleoutput.h"

namespace kf {

void printText(FILE* out, const QString& text)
{
    std::fputs(text.toUtf8().constData(), out);
    std::fflush(out);
}

void useStartingConsole() {}

}  // namespace kf
