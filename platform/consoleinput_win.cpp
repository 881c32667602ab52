#include "consoleinput.h"

#include "clock.h"
#include "stdhandle_win.h"

#include <QString>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kf {

namespace {
using namespace std::chrono_literals;

// Neither a pipe nor a console can wake the event loop, so they are looked
// at this often; a person typing notices no delay.
constexpr Millis kInputLook = 50ms;
constexpr DWORD kReadSize = 256;
// A whole typed line in one read: a console read that is not given all of
// it keeps the rest, and no key press is then left to announce it.
constexpr DWORD kConsoleLineSize = 4096;
constexpr wchar_t kCtrlZ = 0x1A;

enum class Look { Bytes, Nothing, Ended };

Look readOnce(HANDLE handle, QByteArray& pending)
{
    char bytes[kReadSize];
    DWORD n = 0;
    if (!ReadFile(handle, bytes, kReadSize, &n, nullptr) || n == 0)
        return Look::Ended;
    pending.append(bytes, qsizetype(n));
    return Look::Bytes;
}

// A typed line, in characters whatever the console's code page, as UTF-8.
// A line that starts with Ctrl+Z is the console's end of input.
Look readConsoleLine(HANDLE handle, QByteArray& pending)
{
    std::vector<wchar_t> chars(kConsoleLineSize);
    DWORD n = 0;
    if (!ReadConsoleW(handle, chars.data(), kConsoleLineSize, &n, nullptr) || n == 0 || chars[0] == kCtrlZ)
        return Look::Ended;
    pending.append(QString::fromWCharArray(chars.data(), qsizetype(n)).toUtf8());
    return Look::Bytes;
}

// A console read returns only with a whole line: it is done once the
// console holds the key press that ends one.
Look lookAtConsole(HANDLE handle, QByteArray& pending)
{
    DWORD count = 0;
    if (!GetNumberOfConsoleInputEvents(handle, &count))
        return Look::Ended;
    if (count == 0)
        return Look::Nothing;
    std::vector<INPUT_RECORD> records(count);
    DWORD read = 0;
    if (!PeekConsoleInputW(handle, records.data(), count, &read))
        return Look::Ended;
    for (DWORD i = 0; i < read; ++i) {
        const INPUT_RECORD& r = records[i];
        if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown && r.Event.KeyEvent.wVirtualKeyCode == VK_RETURN)
            return readConsoleLine(handle, pending);
    }
    return Look::Nothing;
}

// What a pipe's reader has collected. The reader blocks in ReadFile, the
// only way to learn what a pipe holds that works everywhere (PeekNamedPipe
// fails on a Unix pipe under Wine); it touches nothing but this, under the lock.
struct PipeFeed {
    std::mutex lock;
    QByteArray bytes;
    bool ended = false;

    bool drained()
    {
        const std::lock_guard<std::mutex> hold(lock);
        return ended && bytes.isEmpty();
    }
};

std::shared_ptr<PipeFeed> startPipeReader(HANDLE handle)
{
    auto feed = std::make_shared<PipeFeed>();
    // Detached: it may stay blocked in its read until the process ends.
    std::thread([handle, feed] {
        for (;;) {
            char bytes[kReadSize];
            DWORD n = 0;
            const bool read = ReadFile(handle, bytes, kReadSize, &n, nullptr);
            const std::lock_guard<std::mutex> hold(feed->lock);
            if (!read || n == 0) {
                feed->ended = true;
                return;
            }
            feed->bytes.append(bytes, qsizetype(n));
        }
    }).detach();
    return feed;
}

Look lookAtPipe(PipeFeed& feed, QByteArray& pending)
{
    const std::lock_guard<std::mutex> hold(feed.lock);
    if (!feed.bytes.isEmpty()) {
        pending.append(std::exchange(feed.bytes, {}));
        return Look::Bytes;
    }
    return feed.ended ? Look::Ended : Look::Nothing;
}

// One input as it is looked at. Its kind is learnt once: while the pipe's
// reader waits in its read, a query on the same handle would wait with it.
struct Input {
    enum Kind { Console, Pipe, Other } kind = Other;
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::shared_ptr<PipeFeed> feed;  // Pipe only
};

const Input* inputOf(FILE* in)
{
    const HANDLE handle = systemHandleOf(in);
    if (!handle)
        return nullptr;
    static std::map<HANDLE, Input> inputs;
    const auto known = inputs.find(handle);
    if (known != inputs.end()) {
        if (!known->second.feed || !known->second.feed->drained())
            return &known->second;
        // A pipe whose reader is done: its handle may have been closed and
        // given to another input since.
        inputs.erase(known);
    }
    Input input{Input::Other, handle, nullptr};
    DWORD mode = 0;
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode)) {
        input.kind = Input::Console;
    } else if (type == FILE_TYPE_PIPE) {
        input.kind = Input::Pipe;
        input.feed = startPipeReader(handle);
    }
    return &inputs.emplace(handle, std::move(input)).first->second;
}

// What `input` holds now, without waiting; a file (or the null device)
// answers at once.
Look lookAt(const Input& input, QByteArray& pending)
{
    switch (input.kind) {
    case Input::Console: return lookAtConsole(input.handle, pending);
    case Input::Pipe: return lookAtPipe(*input.feed, pending);
    case Input::Other: break;
    }
    return readOnce(input.handle, pending);
}

class PolledIdleInput final : public IdleInputWatch {
public:
    PolledIdleInput(const Input& input, std::function<void()> ended)
        : timer_(appClock().createTimer([this, &input, ended = std::move(ended)] {
              QByteArray dropped;
              Look look = Look::Bytes;
              while (look == Look::Bytes) {
                  look = lookAt(input, dropped);
                  dropped.clear();
              }
              if (look == Look::Ended) {
                  timer_->stop();
                  ended();
              }
          }))
    {
        timer_->start(kInputLook);
    }

private:
    std::unique_ptr<ClockTimer> timer_;
};
}  // namespace

InputWait waitForInput(FILE* in, QByteArray& pending, const std::function<bool()>& stop)
{
    const Input* input = inputOf(in);
    if (!input)
        return InputWait::Ended;
    for (;;) {
        const Look look = lookAt(*input, pending);
        if (look == Look::Ended)
            return InputWait::Ended;
        if (look == Look::Bytes)
            return InputWait::Bytes;
        appClock().waitExternalUntil([] { return false; }, kInputLook);
        if (stop())
            return InputWait::Stopped;
    }
}

std::unique_ptr<IdleInputWatch> IdleInputWatch::start(FILE* in, std::function<void()> ended)
{
    const Input* input = inputOf(in);
    if (!input)
        return nullptr;
    return std::make_unique<PolledIdleInput>(*input, std::move(ended));
}

}  // namespace kf
