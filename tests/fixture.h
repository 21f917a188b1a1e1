#pragma once

// The clip tests' fixture, made here alone: the C++ tests take it from this header, and the
// page's browser test from write_fixture, which writes it out. Four seconds at 11025: a line
// at -6 dB; a line at -18 dB of two parts 0.15 s apart, which is one line; a click, which is
// none; a line at full scale. Each clip is its line and 0.03 s (331 samples) of padding on
// either side, so that its edges are known to the sample.

#include <cstddef>
#include <string>
#include <vector>

#include "tests/plomwave_run.h"

inline std::string fixture_source() {
    return burst_source(44100, {{5500, 4400, 64}, {16500, 3300, 16}, {21450, 2200, 16}, {36300, 3300, 127}}, {30900});
}

struct FixtureEdges {
    size_t start;
    size_t length;
};

inline const std::vector<FixtureEdges> FIXTURE_EDGES = {{5169, 5062}, {16169, 7812}, {35969, 3962}};
