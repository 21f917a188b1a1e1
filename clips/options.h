#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clips/report.h"

struct ClipsOptions {
    std::vector<std::string> sources;
    std::optional<std::string> medium_prefix;  // the roster's eight files under this prefix
    double threshold_db = 0;
    double shortest_pause = 0;  // seconds
    double shortest_line = 0;   // seconds
    double padding = 0;         // seconds
    uint32_t sample_rate = 0;
    std::string labels_file;  // empty: no labels
    std::string export_directory;
    bool marked_at_twice_rate = false;  // the export writes the clips marked ×2 at twice the rate
    ClipNaming export_naming = ClipNaming::files;
    std::string picture_file;
    std::string page_file;                  // empty: no page, unless page_in_temporary_folder
    bool page_in_temporary_folder = false;  // a folder alone: the page in a new folder of the user's temporary folder
    bool open_page = false;                 // the page goes to the default browser once written
};

// The most source bytes a page holds: twenty times a whole CD, which a browser still plays and
// draws; a page of more would be too large for one.
constexpr uint64_t PAGE_SOURCE_LIMIT = uint64_t{32} << 20;

// The command line, the arguments after the program name. A folder given as the only source
// stands for the medium in it (what Explorer passes when a folder or a drive is dropped onto
// the program); given alone with no output option, it asks for the page in the user's
// temporary folder, opened in the default browser. --help and --version are
// answered here and end the run with status 0; a usage error says so on standard error and
// ends the run with status 2.
ClipsOptions parse_options(const std::vector<std::string>& arguments);
