#include "platform/console.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/console_system.h"

namespace {

// The table that the texts' characters are converted by; given by the program.
std::span<const ShiftJisCode> text_codes;

// A character missing from the table shows as a question mark rather than as broken bytes.
constexpr char UNKNOWN_CHARACTER = '?';

bool console_speaks_utf8 = false;

// Decodes the UTF-8 sequence at text[position] and moves position past it.
char32_t next_code_point(std::string_view text, size_t& position) {
    const auto lead = static_cast<unsigned char>(text[position++]);
    if (lead < 0x80) return lead;
    const int trail_count = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    char32_t code_point = lead & (0x3F >> trail_count);
    for (int i = 0; i < trail_count && position < text.size(); ++i) {
        code_point = (code_point << 6) | (static_cast<unsigned char>(text[position++]) & 0x3F);
    }
    return code_point;
}

std::string shift_jis_text(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t position = 0; position < text.size();) {
        const char32_t code_point = next_code_point(text, position);
        if (code_point < 0x80) {
            result += static_cast<char>(code_point);
            continue;
        }
        const auto found =
            std::lower_bound(text_codes.begin(), text_codes.end(), code_point,
                             [](const ShiftJisCode& entry, char32_t wanted) { return entry.code_point < wanted; });
        if (found == text_codes.end() || found->code_point != code_point) {
            result += UNKNOWN_CHARACTER;
            continue;
        }
        result += static_cast<char>(found->code >> 8);
        result += static_cast<char>(found->code & 0xFF);
    }
    return result;
}

}  // namespace

void choose_console_encoding(std::span<const ShiftJisCode> codes) {
    text_codes = codes;
    console_speaks_utf8 = system_console_speaks_utf8();
}

std::string console_text(std::string_view text) {
    return console_speaks_utf8 ? std::string(text) : shift_jis_text(text);
}

std::string console_path(const std::string& path) { return system_console_path(path, console_speaks_utf8); }

bool console_shows_exactly(const std::string& utf8) { return system_console_shows_exactly(utf8, console_speaks_utf8); }

// A console that stops taking output does not stop the cut halfway: the error is kept, and
// end_run turns it into status 1.
void show(std::string_view console_bytes) { write_console_stream(ConsoleStream::output, console_bytes); }

void show_error(std::string_view console_bytes) { write_console_stream(ConsoleStream::errors, console_bytes); }

void say(std::string_view text) { show(console_text(text)); }

bool flush_console() { return flush_console_streams(); }

void end_run(int status) { std::exit(flush_console_streams() ? status : 1); }

void fail(std::string_view text) {
    say(text);
    end_run(1);
}
