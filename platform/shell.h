#pragma once

#include <string>

// The two shells a command is written for: a POSIX shell, and Windows' Command Prompt.
enum class ShellSyntax { posix, command_prompt };

// The shell of the system the program runs on.
ShellSyntax system_shell_syntax();

// The word as that shell passes it on unchanged, quoted where needed, so that no file name
// can run a command; empty where it cannot be written safely (white space, which ends the
// word for the program that reads it; for the Command Prompt also the characters it gives
// meanings that no quoting reliably undoes on a command line).
std::string shell_word(ShellSyntax syntax, const std::string& word);
