#pragma once

#include <cstdint>
#include <string>

#include "platform/shell.h"

// The command that has plomwave cut the bytes start to start + length of roster row
// roster_index under prefix, in the given shell's form: for a POSIX shell
// printf '9040 12460\n' | plomwave /media/cdrom/ 4, for the Command Prompt
// echo 9040 12460| plomwave f:\ 4. Empty where there is none: where the prefix holds a
// control character or a mark that reorders or hides text, where it cannot
// reach plomwave unchanged (it takes only the first blank-delimited word, and some
// characters cannot be written safely for the shell), or where start + length is past the
// signed 32 bits that plomwave's answers take.
std::string plomwave_cut_command(ShellSyntax syntax, const std::string& prefix, int roster_index, uint64_t start,
                                 uint64_t length);
