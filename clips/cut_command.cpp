#include "clips/cut_command.h"

std::string plomwave_cut_command(ShellSyntax syntax, const std::string& prefix, int roster_index, uint64_t start,
                                 uint64_t length) {
    // plomwave takes the start and the length as signed 32-bit answers.
    if (start > INT32_MAX || length > INT32_MAX - start) return "";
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
