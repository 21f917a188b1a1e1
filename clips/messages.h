#pragma once

#include <string>

// Writes bytes in the console's encoding to standard error and ends the run with status.
[[noreturn]] void fail_with(int status, const std::string& console_bytes);

// A number with at most two decimals and no trailing zeros: 0.35, 6, 12.5.
std::string short_number(double value);
