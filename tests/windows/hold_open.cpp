// Holds a file open as a media player may, letting others read it but not replace or
// delete it, until its standard input ends. Says "held" once the file is open.
#include <windows.h>

// After windows.h, which it builds on.
#include <shellapi.h>

#include <cstdio>

int hold(const wchar_t* path) {
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_open: cannot open the file (error %lu)\n", GetLastError());
        return 1;
    }
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    CloseHandle(file);
    return 0;
}

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr || count != 2) {
        std::fputs("usage: hold_open FILE\n", stderr);
        return 2;
    }
    return hold(arguments[1]);
}
