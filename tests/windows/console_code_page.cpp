// Sets the console's output code page, then runs a program on the same console and ends
// with its exit status: console_code_page CODE_PAGE PROGRAM [ARGUMENT]...
#include <windows.h>

// After windows.h, which it builds on.
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr || count < 3) {
        std::fputs("usage: console_code_page CODE_PAGE PROGRAM [ARGUMENT]...\n", stderr);
        return 2;
    }
    if (!SetConsoleOutputCP(static_cast<UINT>(std::wcstoul(arguments[1], nullptr, 10)))) {
        std::fprintf(stderr, "console_code_page: no console code page set (error %lu)\n", GetLastError());
        return 2;
    }
    std::wstring command_line;
    for (int i = 2; i < count; ++i) command_line += (i > 2 ? L" \"" : L"\"") + std::wstring(arguments[i]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "console_code_page: cannot start the program (error %lu)\n", GetLastError());
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
