#include <string>

#include "platform/shell.h"

namespace {

bool has_white_space(const std::string& text) { return text.find_first_of(" \t\n\v\f\r") != std::string::npos; }

// A word the shell passes on as it is: quoted where it holds anything but the characters
// of plain paths, so that a file name can never run a command.
std::string shell_word(const std::string& word) {
    if (word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:@%+=,-") ==
        std::string::npos) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::string plomwave_cut_command(const std::string& prefix, int roster_index, int32_t start, int32_t length) {
    if (has_white_space(prefix)) return "";
    const std::string answers = "printf '" + std::to_string(start) + " " + std::to_string(length) + "\\n'";
    const std::string arguments = (prefix.empty() ? "" : shell_word(prefix) + " ") + std::to_string(roster_index);
    return answers + " | plomwave " + arguments;
}
