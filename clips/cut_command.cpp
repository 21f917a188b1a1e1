#include "clips/cut_command.h"

#include "clips/markup.h"

namespace {

// Characters that a command cannot show as they are: controls, and the marks that reorder
// or hide text (U+200E and U+200F, U+202A to U+202E, U+2066 to U+2069), with which a
// command could be made to look unlike what it runs.
bool is_hidden_or_control(char32_t code_point) {
    return code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0) || code_point == 0x200E ||
           code_point == 0x200F || (code_point >= 0x202A && code_point <= 0x202E) ||
           (code_point >= 0x2066 && code_point <= 0x2069);
}

bool shows_as_it_runs(const std::string& text) {
    for (size_t position = 0; position < text.size();) {
        const Utf8Character character = next_utf8_character(text, position);
        if (character.valid && is_hidden_or_control(character.code_point)) return false;
        position += character.length;
    }
    return true;
}

}  // namespace

std::string plomwave_cut_command(ShellSyntax syntax, const std::string& prefix, int roster_index, uint64_t start,
                                 uint64_t length) {
    // plomwave takes the start and the length as signed 32-bit answers.
    if (start > INT32_MAX || length > INT32_MAX - start) return "";
    if (!shows_as_it_runs(prefix)) return "";
    std::string arguments = std::to_string(roster_index);
    if (!prefix.empty()) {
        const std::string word = shell_word(syntax, prefix);
        if (word.empty()) return "";
        arguments = word + " " + arguments;
    }
    const std::string numbers = std::to_string(start) + " " + std::to_string(length);
    if (syntax == ShellSyntax::command_prompt) return "echo " + numbers + "| plomwave " + arguments;
    return "printf '" + numbers + "\\n' | plomwave " + arguments;
}
