#include "clips/cut_command.h"

std::string plomwave_cut_command(ShellSyntax syntax, const std::string& prefix, int roster_index, int32_t start,
                                 int32_t length) {
    if (start < 0 || length < 0 || static_cast<int64_t>(start) + length > INT32_MAX) return "";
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
