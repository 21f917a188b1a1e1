#pragma once

// Reads plomclips' table as a user's script would: the rows that begin with a clip number,
// and the commands that they give.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/plomwave_run.h"

struct TableRow {
    int number = 0;
    uint64_t start = 0;
    uint64_t length = 0;
};

inline std::vector<TableRow> table_rows(const std::string& table) {
    std::vector<TableRow> rows;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        TableRow row;
        unsigned long long start = 0;
        unsigned long long length = 0;
        if (std::sscanf(line.c_str(), "%d %llu %llu", &row.number, &start, &length) == 3) {
            row.start = start;
            row.length = length;
            rows.push_back(row);
        }
    }
    return rows;
}

// The command that the table gives to cut a clip of roster row 4, in the form of the shell of
// the system under test.
inline std::string cut_command(const std::string& prefix_word, size_t start, size_t length) {
    const std::string numbers = std::to_string(start) + " " + std::to_string(length);
    const std::string arguments = (prefix_word.empty() ? "" : prefix_word + " ") + "4";
    if (testing_windows()) return "echo " + numbers + "| plomwave " + arguments;
    return "printf '" + numbers + "\\n' | plomwave " + arguments;
}

// A plomwave command of the table, run by the POSIX shell: its exit status, and the out.wav it left.
struct CommandCut {
    std::string command;
    int status = 0;
    std::string cut;
};

// The table's plomwave commands (in the POSIX shell's form), in the order of its rows, each
// run in turn in the directory with the plomwave under test first on PATH, as a user pastes them.
inline std::vector<CommandCut> run_table_commands(const std::string& directory, const std::string& table) {
    const std::string programs = program_command("plomwave").front();
    const std::string path = "PATH=" + programs.substr(0, programs.rfind('/')) + ":/usr/bin:/bin";
    const std::string shell = "cd '" + directory + "' && " + path + " sh -c \"$(cat command)\" > /dev/null";
    std::vector<CommandCut> cuts;
    for (size_t at = table.find("printf"); at != std::string::npos; at = table.find("printf", at + 1)) {
        CommandCut cut;
        cut.command = table.substr(at, table.find('\n', at) - at);
        write_file(directory + "/command", cut.command);
        cut.status = std::system(shell.c_str());
        cut.cut = file_exists(directory + "/out.wav") ? read_file(directory + "/out.wav") : "";
        cuts.push_back(cut);
    }
    return cuts;
}
