#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "front_end/cut_request.h"

// One sound-data file of the CD.
struct RosterEntry {
    std::string_view menu_name;         // the character's name as the menu shows it
    std::string_view source_file_name;  // file name on the CD, no directory part
    int32_t data_length;                // bytes assumed for the file; one byte is one sample
};

inline constexpr int ROSTER_SIZE = 8;

extern const std::array<RosterEntry, ROSTER_SIZE> ROSTER;

bool is_roster_index(int index);

// The row of a valid index (see is_roster_index).
const RosterEntry& roster_entry(int index);

// "name:index" for every row, then the prompt mark.
std::string menu_text();

// The prefix immediately followed by the row's file name.
std::string compose_source_path(const CutRequest& request);
