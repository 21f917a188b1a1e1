#pragma once

// What the console module needs from the system it runs on; console_posix.cpp and
// console_windows.cpp each provide it.

#include <string>
#include <string_view>

enum class ConsoleStream { output, errors };

// True when the console takes UTF-8; otherwise it takes Shift-JIS.
bool system_console_speaks_utf8();

// Writes bytes in the console's encoding. A failure is remembered for
// flush_console_streams rather than ending the run halfway.
void write_console_stream(ConsoleStream stream, std::string_view console_bytes);

// Flushes standard output; false when any output failed to reach it.
bool flush_console_streams();

// The path in the console's encoding, UTF-8 or Shift-JIS.
std::string system_console_path(const std::string& path, bool utf8);

// True where system_console_path shows the UTF-8 text with nothing replaced.
bool system_console_shows_exactly(const std::string& utf8, bool console_utf8);
