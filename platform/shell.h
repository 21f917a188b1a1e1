#pragma once

#include <cstdint>
#include <string>

// The command that has plomwave cut the bytes start to start + length of roster row
// roster_index under prefix, as the system's shell takes it: on POSIX
// printf '9040 12460\n' | plomwave /media/cdrom/ 4, on Windows
// echo 9040 12460| plomwave f:\ 4. Empty where the prefix cannot reach plomwave unchanged:
// plomwave takes only the first blank-delimited word, and some characters cannot be
// written safely for the shell.
std::string plomwave_cut_command(const std::string& prefix, int roster_index, int32_t start, int32_t length);
