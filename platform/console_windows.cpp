// The console on Windows. A console window is written in UTF-16, which it shows right
// whatever its code page. A redirected stream is UTF-8 where the console's output code page,
// or with no console the ANSI code page, is 65001, and Shift-JIS otherwise. Texts are made
// in standard output's encoding (UTF-8 for a console window); redirected standard error
// beside a console window gets them converted to its own.
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "platform/console_system.h"
#include "platform/wide_text_windows.h"

namespace {

constexpr UINT SHIFT_JIS_CODE_PAGE = 932;

// UTF-16 units per WriteConsoleW call: older consoles refuse very long writes.
constexpr size_t CONSOLE_WRITE_UNITS = 8192;

struct ConsoleState {
    bool utf8 = false;  // the texts' encoding
    bool output_is_console = false;
    bool errors_is_console = false;
    bool errors_take_shift_jis = false;  // redirected standard error, while the texts are UTF-8
    bool console_write_failed = false;
};

ConsoleState state;

bool is_console(DWORD standard_handle) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(standard_handle), &mode) != 0;
}

// Writes bytes of the console's encoding to a console window as UTF-16.
bool write_wide(DWORD standard_handle, std::string_view console_bytes) {
    const std::wstring text = wide_text(console_bytes, state.utf8 ? CP_UTF8 : SHIFT_JIS_CODE_PAGE);
    const HANDLE console = GetStdHandle(standard_handle);
    for (size_t done = 0; done < text.size();) {
        const DWORD count = static_cast<DWORD>(std::min(text.size() - done, CONSOLE_WRITE_UNITS));
        DWORD written = 0;
        if (!WriteConsoleW(console, text.data() + done, count, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

bool redirected_stream_takes_utf8() {
    UINT code_page = GetConsoleOutputCP();
    if (code_page == 0) code_page = GetACP();  // no console at all
    return code_page == CP_UTF8;
}

// UTF-8 as Shift-JIS, character by character, so that one Shift-JIS lacks becomes a single
// ?, even where UTF-16 needs two units for it. exact tells whether none was replaced.
std::string shift_jis_bytes(const std::string& utf8, bool& exact) {
    const std::wstring wide = wide_text(utf8);
    std::string shown;
    exact = true;
    for (size_t position = 0; position < wide.size();) {
        const bool pair =
            IS_HIGH_SURROGATE(wide[position]) && position + 1 < wide.size() && IS_LOW_SURROGATE(wide[position + 1]);
        const int units = pair ? 2 : 1;
        char bytes[4];
        BOOL used_default = FALSE;
        const int length = WideCharToMultiByte(SHIFT_JIS_CODE_PAGE, WC_NO_BEST_FIT_CHARS, wide.data() + position, units,
                                               bytes, sizeof bytes, "?", &used_default);
        if (length > 0 && !used_default) {
            shown.append(bytes, static_cast<size_t>(length));
        } else {
            shown += '?';
            exact = false;
        }
        position += static_cast<size_t>(units);
    }
    return shown;
}

}  // namespace

bool system_console_speaks_utf8() {
    state.output_is_console = is_console(STD_OUTPUT_HANDLE);
    state.errors_is_console = is_console(STD_ERROR_HANDLE);
    // A console window is given UTF-8, so that every character reaches its UTF-16.
    state.utf8 = state.output_is_console || redirected_stream_takes_utf8();
    state.errors_take_shift_jis = state.utf8 && !state.errors_is_console && !redirected_stream_takes_utf8();
    return state.utf8;
}

void write_console_stream(ConsoleStream stream, std::string_view console_bytes) {
    const bool output = stream == ConsoleStream::output;
    if (output ? state.output_is_console : state.errors_is_console) {
        if (!write_wide(output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, console_bytes) && output) {
            state.console_write_failed = true;
        }
        return;
    }
    if (!output && state.errors_take_shift_jis) {
        bool exact = true;
        const std::string bytes = shift_jis_bytes(std::string(console_bytes), exact);
        std::fwrite(bytes.data(), 1, bytes.size(), stderr);
        return;
    }
    // An error stays on the stream; flush_console_streams reports it.
    std::fwrite(console_bytes.data(), 1, console_bytes.size(), output ? stdout : stderr);
}

bool flush_console_streams() { return std::fflush(stdout) == 0 && !std::ferror(stdout) && !state.console_write_failed; }

std::string system_console_path(const std::string& path, bool utf8) {
    if (utf8) return path;
    bool exact = true;
    return shift_jis_bytes(path, exact);
}

bool system_console_shows_exactly(const std::string& utf8, bool console_utf8) {
    if (console_utf8) return true;
    bool exact = true;
    shift_jis_bytes(utf8, exact);
    return exact;
}
