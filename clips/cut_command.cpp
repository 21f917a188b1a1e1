#include "clips/cut_command.h"

#include <algorithm>
#include <iterator>

#include "clips/hidden_character_table.h"
#include "clips/markup.h"

namespace {

// Characters that a command cannot show as they are: controls, and the characters that
// reorder or hide text (bidi controls, default-ignorable code points, the line and
// paragraph separators), with which a command could be made to look unlike what it runs.
bool is_hidden_or_control(char32_t code_point) {
    if (code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0)) return true;
    const auto after =
        std::upper_bound(std::begin(HIDDEN_CHARACTER_TABLE), std::end(HIDDEN_CHARACTER_TABLE), code_point,
                         [](char32_t point, const CodePointRange& range) { return point < range.first; });
    return after != std::begin(HIDDEN_CHARACTER_TABLE) && code_point <= std::prev(after)->last;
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
