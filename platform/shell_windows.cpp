#include <string>

#include "platform/shell.h"

std::string plomwave_cut_command(const std::string& prefix, int roster_index, int32_t start, int32_t length) {
    // cmd.exe gives these characters meanings that no quoting reliably undoes on a command
    // line; plomwave would take a blank as the end of its prefix.
    if (prefix.find_first_of(" \t\n\v\f\r&|<>^%!\"") != std::string::npos) return "";
    const std::string arguments = (prefix.empty() ? "" : prefix + " ") + std::to_string(roster_index);
    return "echo " + std::to_string(start) + " " + std::to_string(length) + "| plomwave " + arguments;
}
