#pragma once

// Reads plomclips' table as a user's script would: the rows that begin with a clip number,
// and the commands that they give.

#include <cstdint>
#include <cstdio>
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
