/*
 * Screens out words that neither form can carry, then quotes for the POSIX shell or, for the
 * Command Prompt, gives the word back bare or not at all.
 */
#include "platform/shell.h"

namespace {

bool has_white_space(const std::string& text) { return text.find_first_of(" \t\n\v\f\r") != std::string::npos; }

// Quoted where it holds anything but the characters of plain paths.
std::string posix_word(const std::string& word) {
    if (word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:@%+=,-") ==
        std::string::npos) {
        return word;
    }
    std::string quoted = "'";
    // Nothing escapes a quote inside single quotes, so each one ends the string, adds \' and
    // reopens it: it's becomes 'it'\''s'.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::string shell_word(ShellSyntax syntax, const std::string& word) {
    // An accepted word has at least one character, so an empty result always means refusal.
    if (word.empty() || has_white_space(word)) return "";
    if (syntax == ShellSyntax::posix) return posix_word(word);
    return word.find_first_of("&|<>^%!\"") == std::string::npos ? word : "";
}
