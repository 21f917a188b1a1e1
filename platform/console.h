#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

// The code page 932 code of one character.
struct ShiftJisCode {
    char32_t code_point;
    uint16_t code;  // lead byte in the high half, trail byte in the low half
};

// Texts stand in the source as UTF-8. The console gets them in UTF-8 or in Shift-JIS (code
// page 932), as the system's console settings say; choose_console_encoding decides once.
// Texts become Shift-JIS through the program's table of the characters they use, sorted
// by code point; a character missing from it shows as ?.
void choose_console_encoding(std::span<const ShiftJisCode> text_codes);

// The text in the console's encoding.
std::string console_text(std::string_view text);

// A path as the console shows it: on POSIX the bytes it was given, on Windows the UTF-8
// path in the console's encoding, with ? for a character Shift-JIS lacks.
std::string console_path(const std::string& path);

// True where the console shows the UTF-8 text on standard output exactly as it is, so that
// a command holding it can be typed or pasted back: on Windows false where Shift-JIS lacks
// one of its characters.
bool console_shows_exactly(const std::string& utf8);

// The text in the console's encoding, with its printf conversions filled from args.
// Arguments are inserted as they are: pass a path through console_path first.
template <typename... Args>
std::string format_text(std::string_view text, Args... args) {
    const std::string format = console_text(text);
    // Most texts fit a line's buffer, so that they are formatted once.
    char line[256];
    const int size = std::snprintf(line, sizeof line, format.c_str(), args...);
    if (size <= 0) return {};
    if (static_cast<size_t>(size) < sizeof line) return std::string(line, static_cast<size_t>(size));
    std::string result(static_cast<size_t>(size), '\0');
    std::snprintf(result.data(), result.size() + 1, format.c_str(), args...);
    return result;
}

// Writes bytes that are already in the console's encoding to standard output.
void show(std::string_view console_bytes);

// The same on standard error. On Windows, where standard output is a console window and
// standard error is redirected, the bytes are put into the redirected stream's encoding.
void show_error(std::string_view console_bytes);

// Writes a text, converted to the console's encoding, to standard output.
void say(std::string_view text);

// Puts everything written so far on the console; called before each wait for an answer.
// False when any output failed to reach standard output.
bool flush_console();

// Flushes the console and ends the process. A console that did not take all the output
// turns success into status 1.
[[noreturn]] void end_run(int status);

// Says the text and ends the process with status 1.
[[noreturn]] void fail(std::string_view text);
