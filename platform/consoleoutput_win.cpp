#include "consoleoutput.h"

#include <qt_windows.h>
#include <io.h>

namespace kf {

namespace {
// The console behind a stream; null for a pipe, a file or no stream.
HANDLE consoleOf(FILE* out)
{
    if (!out)
        return nullptr;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(out)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}
}  // namespace

void printText(FILE* out, const QString& text)
{
    std::fflush(out);
    if (const HANDLE console = consoleOf(out)) {
        DWORD written = 0;
        WriteConsoleW(console, reinterpret_cast<const wchar_t*>(text.utf16()), DWORD(text.size()), &written, nullptr);
        return;
    }
    std::fputs(text.toUtf8().constData(), out);
    std::fflush(out);
}

bool isTerminal(FILE* out)
{
    return consoleOf(out) != nullptr;
}

namespace {
bool handed(DWORD stream)
{
    const HANDLE handle = GetStdHandle(stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}
}  // namespace

void useStartingConsole()
{
    const bool in = handed(STD_INPUT_HANDLE);
    const bool out = handed(STD_OUTPUT_HANDLE);
    const bool err = handed(STD_ERROR_HANDLE);
    if ((in && out && err) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    // The C streams of a program started without handles were never opened.
    if (!out)
        std::freopen("CONOUT$", "w", stdout);
    if (!err)
        std::freopen("CONOUT$", "w", stderr);
    if (!in)
        std::freopen("CONIN$", "r", stdin);
}

}  // namespace kf
