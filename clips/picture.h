#pragma once

// The waveform as a picture: the smallest and largest sample of each pixel column, the
// clips shaded and numbered over it, and a time axis in seconds; one row per source.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "clips/detector.h"

inline constexpr size_t PICTURE_COLUMNS = 1000;

struct WaveColumns {
    uint64_t samples_per_column = 1;
    std::vector<int8_t> minimum;
    std::vector<int8_t> maximum;
    uint64_t samples_seen = 0;
};

// Columns for a source of sample_count samples: at most PICTURE_COLUMNS of them.
WaveColumns start_wave_columns(uint64_t sample_count);

// Adds the next block of source bytes to the columns.
void add_to_columns(WaveColumns& columns, const unsigned char* bytes, size_t count);

struct PictureRow {
    std::string name;  // UTF-8
    uint64_t sample_count = 0;
    WaveColumns columns;
    std::vector<Clip> clips;
    std::vector<bool> half_speed;  // per clip: probably recorded at twice the rate, shown by a sign after its number
};

// The SVG document of the rows, at the given sample rate.
std::string picture_svg(const std::vector<PictureRow>& rows, uint32_t sample_rate);
