#include <fcntl.h>
#include <io.h>
#include <windows.h>

// After windows.h, which it builds on.
#include <shellapi.h>

#include <cstdio>

#include "platform/process.h"
#include "platform/wide_text_windows.h"

void prepare_standard_streams() {
    // Standard input stays in text mode: Ctrl-Z then Enter at a prompt ends the input, and
    // a CR before the LF is read as the blank it is. Where a stream is missing there is
    // nothing to set, so a failure here changes nothing.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide_arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    // Without memory for the wide arguments, the C runtime's own are the next best.
    if (wide_arguments == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(utf8_text(wide_arguments[i]));
    LocalFree(wide_arguments);
    return arguments;
}
