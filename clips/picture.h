#pragma once

// The waveform as a picture: the smallest and largest sample of each pixel column, the
// clips shaded and numbered over it, and a time axis in seconds; one row per source.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clips/detector.h"

inline constexpr size_t PICTURE_COLUMNS = 1000;

// What the picture and the clip page draw alike, in pixels (CSS pixels on the page): the
// plot starts PLOT_LEFT in, leaves PLOT_RIGHT_MARGIN after it for the unit, and has the
// time labels' base line AXIS_LABEL_GAP below it.
inline constexpr int PLOT_LEFT = 20;
inline constexpr int PLOT_RIGHT_MARGIN = 40;
inline constexpr int PLOT_HEIGHT = 100;
inline constexpr int AXIS_LABEL_GAP = 18;

// A tick for every this many seconds: the first step that leaves at most MOST_TICKS ticks.
inline constexpr double TICK_STEPS[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 30, 60, 120, 300, 600, 1800, 3600};
inline constexpr double MOST_TICKS = 20;

struct PlotColours {
    std::string_view background = "#ffffff";
    std::string_view plot = "#f4f4f4";
    std::string_view frame = "#909090";
    std::string_view clip = "#f0a030";
    double clip_opacity = 0.45;  // the wave shows through the shading
    std::string_view number = "#6a3d00";
    std::string_view wave = "#1f4e9e";
    std::string_view tick = "#606060";
    std::string_view time = "#404040";
};
inline constexpr PlotColours PLOT_COLOURS{};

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
