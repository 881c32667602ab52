#include "consoleoutput.h"
#include "stdhandle_win.h"

#include <io.h>

#include <utility>

namespace kf {

HANDLE systemHandleOf(FILE* stream)
{
    if (!stream)
        return nullptr;
    const int fd = _fileno(stream);
    const auto handle = fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    // -2: the runtime's mark for a standard stream that has no handle.
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr && handle != reinterpret_cast<HANDLE>(-2))
        return handle;
    const std::pair<FILE*, DWORD> standard[] = {
        {stdin, STD_INPUT_HANDLE}, {stdout, STD_OUTPUT_HANDLE}, {stderr, STD_ERROR_HANDLE}};
    for (const auto& [each, which] : standard)
        if (stream == each) {
            const HANDLE std = GetStdHandle(which);
            return std == INVALID_HANDLE_VALUE ? nullptr : std;
        }
    return nullptr;
}

namespace {
// The console behind a stream; null for a pipe, a file or no stream.
HANDLE consoleOf(FILE* out)
{
    const HANDLE handle = systemHandleOf(out);
    DWORD mode = 0;
    return handle && GetConsoleMode(handle, &mode) ? handle : nullptr;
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
// A stream the start handed over (a pipe, a file, NUL); null when none was.
HANDLE handedOver(DWORD stream)
{
    const HANDLE handle = GetStdHandle(stream);
    const bool handed =
        handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
    return handed ? handle : nullptr;
}
}  // namespace

void useStartingConsole()
{
    const HANDLE in = handedOver(STD_INPUT_HANDLE);
    const HANDLE out = handedOver(STD_OUTPUT_HANDLE);
    const HANDLE err = handedOver(STD_ERROR_HANDLE);
    // Attached even when every stream was handed over (a production script's
    // "> log.txt 2>&1 < nul"): Ctrl+C, Ctrl+Break and the console's close
    // reach only the programs attached to a console.
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    // Attaching puts the console's handles in the places of the standard
    // ones when the start did not name its handles: those handed over stay.
    // The C streams are not reopened on the console: they are written and
    // read through the standard handles (systemHandleOf), in characters.
    const std::pair<DWORD, HANDLE> handed[] = {
        {STD_INPUT_HANDLE, in}, {STD_OUTPUT_HANDLE, out}, {STD_ERROR_HANDLE, err}};
    for (const auto& [stream, handle] : handed)
        if (handle)
            SetStdHandle(stream, handle);
}

}  // namespace kf
