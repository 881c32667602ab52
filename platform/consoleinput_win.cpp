#include "consoleinput.h"

#include "clock.h"

#include <qt_windows.h>
#include <io.h>

#include <chrono>
#include <vector>

namespace kf {

namespace {
using namespace std::chrono_literals;

// Neither a pipe nor a console can wake the event loop, so they are looked
// at this often; a person typing notices no delay.
constexpr Millis kInputLook = 50ms;
constexpr DWORD kReadSize = 256;

enum class Waiting { Yes, No, Ended };

Waiting pipeWaiting(HANDLE handle)
{
    DWORD available = 0;
    if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr))
        return Waiting::Ended;  // the writer closed it (or it is no pipe at all)
    return available > 0 ? Waiting::Yes : Waiting::No;
}

// A console read returns only with a whole line: it is done once the
// console holds the key press that ends one.
Waiting consoleLineWaiting(HANDLE handle)
{
    DWORD count = 0;
    if (!GetNumberOfConsoleInputEvents(handle, &count))
        return Waiting::Ended;
    if (count == 0)
        return Waiting::No;
    std::vector<INPUT_RECORD> records(count);
    DWORD read = 0;
    if (!PeekConsoleInputW(handle, records.data(), count, &read))
        return Waiting::Ended;
    for (DWORD i = 0; i < read; ++i) {
        const INPUT_RECORD& r = records[i];
        if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown && r.Event.KeyEvent.wVirtualKeyCode == VK_RETURN)
            return Waiting::Yes;
    }
    return Waiting::No;
}

InputWait readOnce(HANDLE handle, QByteArray& pending)
{
    char bytes[kReadSize];
    DWORD n = 0;
    if (!ReadFile(handle, bytes, kReadSize, &n, nullptr) || n == 0)
        return InputWait::Ended;
    pending.append(bytes, qsizetype(n));
    return InputWait::Bytes;
}
}  // namespace

InputWait waitForInput(FILE* in, QByteArray& pending, const std::function<bool()>& stop)
{
    const int fd = in ? _fileno(in) : -1;
    const auto handle = fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return InputWait::Ended;
    DWORD mode = 0;
    const DWORD type = GetFileType(handle);
    const bool console = type == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
    if (type != FILE_TYPE_PIPE && !console)
        return readOnce(handle, pending);  // a file (or the null device) answers at once
    for (;;) {
        const Waiting waiting = console ? consoleLineWaiting(handle) : pipeWaiting(handle);
        if (waiting == Waiting::Ended)
            return InputWait::Ended;
        if (waiting == Waiting::Yes)
            return readOnce(handle, pending);
        appClock().waitExternalUntil([] { return false; }, kInputLook);
        if (stop())
            return InputWait::Stopped;
    }
}

int wakingInputDescriptor(FILE*)
{
    return -1;
}

bool dropWaitingInput(int)
{
    return false;
}

}  // namespace kf
