// A console as a technician types into it: a command line runs in it with
// no stream handed over, answers are typed when their question is on the
// screen, and the screen is shown once the command has ended:
//   kf-console-screen COMMAND_LINE [QUESTION ANSWER]...
// Each ANSWER is typed, followed by Enter, once its QUESTION is on the screen
// after the previous question; "^Z" types Ctrl+Z. The screen goes to this
// program's standard output in UTF-8, one line a row. Exits with the
// command's exit code, or 120 when the console or the command did not start.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr int kNotStarted = 120;
// Wide enough that no line of the journey wraps, tall enough that none
// scrolls away.
constexpr SHORT kColumns = 300;
constexpr SHORT kRows = 2000;
constexpr DWORD kLook = 100;  // ms between two looks at the screen

KEY_EVENT_RECORD key(wchar_t c, WORD virtualKey, DWORD controls)
{
    KEY_EVENT_RECORD k{};
    k.wRepeatCount = 1;
    k.wVirtualKeyCode = virtualKey;
    k.uChar.UnicodeChar = c;
    k.dwControlKeyState = controls;
    return k;
}

// Types the answer and Enter, key down and up, as a keyboard would.
bool type(HANDLE input, const std::wstring& answer)
{
    std::vector<KEY_EVENT_RECORD> keys;
    if (answer == L"^Z")
        keys.push_back(key(0x1A, 'Z', LEFT_CTRL_PRESSED));
    else
        for (wchar_t c : answer)
            keys.push_back(key(c, WORD(LOBYTE(VkKeyScanW(c))), 0));
    keys.push_back(key(L'\r', VK_RETURN, 0));
    std::vector<INPUT_RECORD> records;
    for (const KEY_EVENT_RECORD& k : keys)
        for (BOOL down : {TRUE, FALSE}) {
            INPUT_RECORD r{};
            r.EventType = KEY_EVENT;
            r.Event.KeyEvent = k;
            r.Event.KeyEvent.bKeyDown = down;
            records.push_back(r);
        }
    DWORD written = 0;
    return WriteConsoleInputW(input, records.data(), DWORD(records.size()), &written) &&
           written == records.size();
}

// The screen's rows, each without its trailing blanks.
std::vector<std::wstring> screenRows(HANDLE output)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::vector<std::wstring> rows;
    if (!GetConsoleScreenBufferInfo(output, &info))
        return rows;
    std::wstring row(size_t(info.dwSize.X), L' ');
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        DWORD read = 0;
        if (!ReadConsoleOutputCharacterW(output, row.data(), DWORD(row.size()), COORD{0, y}, &read))
            break;
        std::wstring text = row.substr(0, read);
        text.erase(text.find_last_not_of(L' ') + 1);
        rows.push_back(text);
    }
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

std::wstring screenText(HANDLE output)
{
    std::wstring text;
    for (const std::wstring& row : screenRows(output))
        text += row + L'\n';
    return text;
}

void show(HANDLE to, const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), size, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(to, bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

}  // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: kf-console-screen COMMAND_LINE [QUESTION ANSWER]...\n");
        return kNotStarted;
    }
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // Started from a Unix shell without a terminal, Wine gives a console
    // program a stand-in that no screen is behind: it is let go, and a
    // console made.
    FreeConsole();
    if (!AllocConsole()) {
        std::fprintf(stderr, "kf-console-screen: no console (error %lu)\n", GetLastError());
        return kNotStarted;
    }
    const HANDLE screen = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE keyboard = GetStdHandle(STD_INPUT_HANDLE);
    if (screen == INVALID_HANDLE_VALUE || keyboard == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "kf-console-screen: the console cannot be opened (error %lu)\n", GetLastError());
        return kNotStarted;
    }
    if (!SetConsoleScreenBufferSize(screen, COORD{kColumns, kRows})) {
        std::fprintf(stderr, "kf-console-screen: the screen cannot be enlarged (error %lu)\n", GetLastError());
        return kNotStarted;
    }

    // Nothing handed over: the command and what it starts have the console.
    std::wstring commandLine = argv[1];
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION command{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &command)) {
        std::fprintf(stderr, "kf-console-screen: the command did not start (error %lu)\n", GetLastError());
        return kNotStarted;
    }
    CloseHandle(command.hThread);

    int next = 2;
    size_t from = 0;  // where on the screen the next question is looked for
    while (WaitForSingleObject(command.hProcess, kLook) == WAIT_TIMEOUT) {
        if (next >= argc)
            continue;
        const std::wstring text = screenText(screen);
        const size_t at = text.find(argv[next], from);
        if (at == std::wstring::npos)
            continue;
        if (!type(keyboard, argv[next + 1]))
            std::fprintf(stderr, "kf-console-screen: the answer was not typed (error %lu)\n", GetLastError());
        from = at + wcslen(argv[next]);
        next += 2;
    }
    DWORD code = kNotStarted;
    GetExitCodeProcess(command.hProcess, &code);
    CloseHandle(command.hProcess);
    show(out, screenText(screen));
    return int(code);
}
