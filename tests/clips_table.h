#pragma once

// Reads plomclips' table as a user's script would: the rows that begin with a clip number.

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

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
