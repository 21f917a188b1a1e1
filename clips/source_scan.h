#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "clips/detector.h"
#include "clips/half_speed.h"
#include "clips/picture.h"

struct SourceScan {
    uint64_t sample_count = 0;
    std::vector<Clip> clips;
    std::vector<LineVoice> voices;  // per clip: its pitch, spectrum and syllables
    PauseNoise noise;               // the noise of the pauses
    std::vector<bool> half_speed;   // per clip: probably recorded at twice the rate
    WaveColumns columns;            // filled where asked for
};

// The half-speed stage of a scan: whether it runs (without it, as when the finder alone is
// timed, every clip has an empty voice and no mark), and on up to how many threads (0: one
// for each processor the program may use; the guess is the same whatever the count).
struct HalfSpeedStage {
    bool runs = true;
    size_t threads = 0;
};

// Finds the clips of a source: one pass through it in blocks, then the stretches around
// each line's edges read again, and a few frames of each line to guess whether it was
// recorded at twice the rate. False when the source cannot be read or cannot seek.
bool scan_source(std::FILE* source, uint64_t sample_count, const DetectorSettings& settings, bool with_columns,
                 SourceScan& scan, const HalfSpeedStage& half_speed = {});
