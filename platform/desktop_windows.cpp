#include <windows.h>

// After windows.h, which it builds on.
#include <shellapi.h>

#include <string>

#include "platform/desktop.h"
#include "platform/wide_text_windows.h"

bool open_with_default_application(const std::string& path) {
    // The full path: the shell gets the file itself, whatever its name looks like.
    const std::wstring full = full_path(path);
    if (full.empty()) return false;
    // Values above 32 mean success.
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", full.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

bool console_window_is_own() {
    // A console shared with the shell that started the program counts two processes or more.
    // Where standard error goes elsewhere, the window holds no message to wait over.
    DWORD processes[2];
    DWORD mode = 0;
    return GetConsoleProcessList(processes, 2) == 1 && GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0 &&
           GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
