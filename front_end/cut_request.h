#pragma once

#include <cstdint>
#include <string>

// Everything one run settles: which source file, where the cut starts and how long it is.
struct CutRequest {
    std::string path_prefix;   // put in front of the source file name as it is, no separator added
    int character_index = 0;   // roster row; the dialogue keeps it within 0 to 7
    bool interactive = true;   // banner, menu and mode question are shown
    bool custom_mode = false;  // start and length are asked for
    int32_t start_offset = 0;  // bytes of the source file to skip; 0 or less skips nothing
    int32_t cut_length = 0;    // bytes (samples) to keep; never negative once settled
};
