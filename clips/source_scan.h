#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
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
// timed, every clip has an empty voice and no mark), and on up to how many threads the
// stage and the first pass over a large source run (0: one for each processor the program
// may use, up to each one's own limit; the results are the same whatever the count).
struct HalfSpeedStage {
    bool runs = true;
    size_t threads = 0;
};

// Finds the clips of a source: one pass through it in blocks, then the stretches around
// each line's edges read again, and a few frames of each line to guess whether it was
// recorded at twice the rate. False when the source cannot be read or cannot seek.
bool scan_source(std::FILE* source, uint64_t sample_count, const DetectorSettings& settings, bool with_columns,
                 SourceScan& scan, const HalfSpeedStage& half_speed = {});

// The first pass: the windows' summary of a source of sample_count bytes (a summary started
// by start_window_summary), and its columns where asked for, read in blocks of block's size
// into block. A source of a few MiB or more, without columns, is read a block of whole
// windows at a time from each block's offset, on up to threads threads (0: one for each
// processor to use, at most 4) where that makes two or more, each with a block of its own;
// the summary is the same. False when the source cannot be read, or holds more or fewer
// bytes than sample_count by the time it is read.
bool summarise_source(std::FILE* source, uint64_t sample_count, size_t threads, std::span<unsigned char> block,
                      WindowSummary& summary, WaveColumns* columns = nullptr);
