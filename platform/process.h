#pragma once

#include <string>
#include <vector>

// Gives the process standard streams it can rely on. On POSIX a closed descriptor 0, 1 or
// 2 is opened on /dev/null, so that no file the program opens later takes its number and
// receives console texts; and SIGPIPE and SIGXFSZ are ignored, so that a closed pipe or
// the file-size limit is a write that fails. On Windows standard output and standard
// error pass bytes as they are: a line feed stays one byte.
void prepare_standard_streams();

// The command-line arguments after the program name; on Windows taken from the UTF-16
// command line and given as UTF-8.
std::vector<std::string> command_line_arguments(int argc, char** argv);
