#include "clips/messages.h"

#include <cstdio>
#include <string_view>

#include "platform/console.h"
#include "platform/desktop.h"

namespace {

constexpr std::string_view CANNOT_OPEN_TEXT = "plomclips: %s を開けません。\n";
constexpr std::string_view CANNOT_READ_TEXT = "plomclips: %s を読めません。\n";
constexpr std::string_view PRESS_ENTER_TEXT = "Enter キーを押すと終わります。\n";
constexpr std::string_view CANNOT_WRITE_TEXT = "plomclips: %s に書き込めません。\n";

}  // namespace

void fail_with(int status, const std::string& console_bytes) {
    show_error(console_bytes);
    // A window of its own closes with the program: it stays until the message is read.
    if (console_window_is_own()) {
        show_error(console_text(PRESS_ENTER_TEXT));
        wait_for_enter();
    }
    end_run(status);
}

void cannot_open(const std::string& path) { fail_with(1, format_text(CANNOT_OPEN_TEXT, console_path(path).c_str())); }

void cannot_read(const std::string& path) { fail_with(1, format_text(CANNOT_READ_TEXT, console_path(path).c_str())); }

void cannot_write(const std::string& path) { fail_with(1, format_text(CANNOT_WRITE_TEXT, console_path(path).c_str())); }

std::string short_number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string result = text;
    while (result.back() == '0') result.pop_back();
    if (result.back() == '.') result.pop_back();
    return result;
}
