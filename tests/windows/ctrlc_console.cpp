// A console as a technician's command line has one, for a program that is
// started from it with all its streams handed over (output and errors to
// this program's own, input from NUL), and a Ctrl+C pressed in it:
//   kf-ctrlc-console PROGRAM [ARGS...]
// Each line on this program's standard input presses Ctrl+C once; its end
// presses nothing. Exits with the program's exit code, or 120 when the
// program could not be started or the console not made.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {
constexpr int kNotStarted = 120;

// Ctrl+C reaches every program of the console, this one too: it stays, as a
// command line stays while the program it started ends.
BOOL WINAPI keepRunning(DWORD)
{
    return TRUE;
}

// The program's command line: this one's without its first word (our name).
wchar_t* programCommandLine()
{
    wchar_t* line = GetCommandLineW();
    if (*line == L'"') {
        line = std::wcschr(line + 1, L'"');
        line = line ? line + 1 : line + std::wcslen(line);
    }
    while (*line && *line != L' ' && *line != L'\t')
        ++line;
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}

bool inheritable(HANDLE handle)
{
    return SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != 0;
}
}  // namespace

int main()
{
    // The streams this program was given, before a console of its own takes
    // the standard handles' places.
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    // Started from a Unix shell without a terminal, Wine gives a console
    // program a stand-in that no console is behind (Ctrl+C cannot be pressed
    // in it): it is let go, and a console made.
    FreeConsole();
    if (!AllocConsole()) {
        std::fprintf(stderr, "kf-ctrlc-console: no console (error %lu)\n", GetLastError());
        return kNotStarted;
    }
    SetConsoleCtrlHandler(keepRunning, TRUE);

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                   OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE || !inheritable(out) || !inheritable(err)) {
        std::fprintf(stderr, "kf-ctrlc-console: the streams cannot be handed over (error %lu)\n",
                     GetLastError());
        return kNotStarted;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = out;
    startup.hStdError = err;
    // Windows does not attach a program for the windows to the console it
    // was started from; Wine would, unasked. Detached, it is attached only
    // when it asks, as on Windows.
    PROCESS_INFORMATION program{};
    if (!CreateProcessW(nullptr, programCommandLine(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                        nullptr, &startup, &program)) {
        std::fprintf(stderr, "kf-ctrlc-console: the program did not start (error %lu)\n", GetLastError());
        return kNotStarted;
    }
    CloseHandle(program.hThread);
    CloseHandle(nul);

    // Blocks in its read: nothing else is waited for until the program ends.
    char bytes[64];
    DWORD n = 0;
    while (ReadFile(in, bytes, sizeof(bytes), &n, nullptr) && n > 0) {
        for (DWORD i = 0; i < n; ++i)
            if (bytes[i] == '\n' && !GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
                std::fprintf(stderr, "kf-ctrlc-console: Ctrl+C not sent (error %lu)\n", GetLastError());
    }
    WaitForSingleObject(program.hProcess, INFINITE);
    DWORD code = kNotStarted;
    GetExitCodeProcess(program.hProcess, &code);
    CloseHandle(program.hProcess);
    return int(code);
}
