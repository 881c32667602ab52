// Holds a file open the way a spreadsheet holds a CSV it shows: read, with
// only reading shared, so that every other program's write is refused:
//   kf-hold-file PATH
// Prints "held" once the file is open and lets go when its standard input
// ends. Exits 120 when the file cannot be opened.
#include <windows.h>

#include <cstdio>

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 2) {
        std::fprintf(stderr, "usage: kf-hold-file PATH\n");
        return 120;
    }
    const HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "kf-hold-file: cannot open the file (error %lu)\n", GetLastError());
        return 120;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char bytes[64];
    DWORD n = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), bytes, sizeof bytes, &n, nullptr) && n > 0) {
    }
    CloseHandle(file);
    return 0;
}
