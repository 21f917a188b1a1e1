#pragma once

// The clip page: one self-contained HTML file that holds the sources' bytes and draws,
// plays, adjusts and saves each clip in any browser, with no network and no other file.

#include <cstdint>
#include <string>
#include <vector>

#include "clips/report.h"

struct PageSource {
    SourceReport report;
    std::string samples;  // the source's bytes, as the file holds them
};

// The page, UTF-8, the same bytes on every system: it carries the plomwave command in the
// form of both shells, and its script picks the one of the system the browser runs on.
std::string clip_page(const std::vector<PageSource>& sources, uint32_t sample_rate);
