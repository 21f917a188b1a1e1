#pragma once

#include <string>

// Ends the run with status. Where standard output did not take all that was written to it
// (a full disk, a closed pipe), that is said on standard error and the status is 1.
[[noreturn]] void end_clips_run(int status);

// Writes bytes in the console's encoding to standard error and ends the run with status.
[[noreturn]] void fail_with(int status, const std::string& console_bytes);

// The failures of a run, said with the path concerned; each ends the run with status 1.
// cannot_write says why where the output was refused as another user's.
[[noreturn]] void cannot_open(const std::string& path);
[[noreturn]] void cannot_read(const std::string& path);
[[noreturn]] void cannot_write(const std::string& path);

// An output that is one of the run's sources, or two sources whose exports would share
// their names: refused before anything is read or written, with status 2.
[[noreturn]] void output_is_source(const std::string& output, const std::string& source);
[[noreturn]] void same_export_names(const std::string& first_source, const std::string& second_source);
[[noreturn]] void same_output_names(const std::string& first_output, const std::string& second_output);

// No memory for what the run holds: status 1.
[[noreturn]] void out_of_memory();

// A number with at most two decimals and no trailing zeros: 0.35, 6, 12.5.
std::string short_number(double value);
