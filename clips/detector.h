#pragma once

// Finds the voice lines in a source of 8-bit signed mono samples. One streaming pass keeps
// the peak of each short window (one byte per window); the noise floor is read from those
// peaks, windows that rise well above it are voice, and voice separated by less than the
// shortest pause is one line. Each line's edges are then refined to the sample on the
// stretches around them, which the caller reads from the source again.

#include <cstddef>
#include <cstdint>
#include <vector>

// The options in samples and levels.
struct DetectorSettings {
    size_t window_size = 0;       // samples per analysis window, about 10 ms
    double threshold_db = 0;      // how far above the noise floor a window must peak to be voice
    uint64_t shortest_pause = 0;  // samples of quiet that separate two lines
    uint64_t shortest_line = 0;   // samples from first to last voice window; shorter is a click
    uint64_t padding = 0;         // samples added before and after each line
};

inline constexpr double DEFAULT_THRESHOLD_DB = 6.0;
inline constexpr double DEFAULT_SHORTEST_PAUSE = 0.35;  // seconds
inline constexpr double DEFAULT_SHORTEST_LINE = 0.1;    // seconds
inline constexpr double DEFAULT_PADDING = 0.03;         // seconds

DetectorSettings detector_settings(uint32_t sample_rate, double threshold_db, double shortest_pause_seconds,
                                   double shortest_line_seconds, double padding_seconds);

// The streaming pass's summary of a source.
struct WindowPeaks {
    size_t window_size = 0;
    std::vector<uint8_t> peaks;  // the largest magnitude of a sample in each window, 0 to 128
    uint64_t sample_count = 0;
    // The window being filled: its smallest and largest sample as offset binary (the
    // byte with its top bit flipped, 128 for zero), and how many samples it holds.
    uint8_t open_low = 255;
    uint8_t open_high = 0;
    size_t open_count = 0;
};

WindowPeaks start_window_peaks(size_t window_size);

// Adds a block of source bytes, of any length.
void add_samples(WindowPeaks& summary, const unsigned char* bytes, size_t count);

// Closes the last window, however few samples it holds.
void finish_window_peaks(WindowPeaks& summary);

// The magnitude of a signed 8-bit sample, 0 to 128.
inline uint8_t sample_magnitude(unsigned char byte) {
    const int value = static_cast<signed char>(byte);
    return static_cast<uint8_t>(value < 0 ? -value : value);
}

// Window peaks that tell noise from voice.
struct NoiseLevels {
    int floor = 0;  // the noise floor: the peak that the quietest tenth of the windows stays within
    int quiet = 0;  // a window peaking at most this is noise
    int voice = 0;  // a window peaking at least this is voice
};

NoiseLevels noise_levels(const WindowPeaks& summary, double threshold_db);

// One line before its edges are refined: its first and last voice windows.
struct Segment {
    size_t first_window = 0;
    size_t last_window = 0;
};

std::vector<Segment> find_segments(const WindowPeaks& summary, const NoiseLevels& levels,
                                   const DetectorSettings& settings);

// Where a line's edge lies, and the noise to tell it from: the samples from begin to end,
// and the largest magnitude of the quiet windows next to that stretch.
struct EdgeSearch {
    uint64_t begin = 0;
    uint64_t end = 0;
    int noise_peak = 0;
};

// The start of segment index: from the last quiet window before it up to its first voice window.
EdgeSearch start_edge_search(const WindowPeaks& summary, const NoiseLevels& levels,
                             const std::vector<Segment>& segments, size_t index);

// The end of segment index: from its last voice window up to the first quiet window after it.
EdgeSearch end_edge_search(const WindowPeaks& summary, const NoiseLevels& levels, const std::vector<Segment>& segments,
                           size_t index);

// The sample where the line starts: the first in the stretch (which begins at search.begin)
// that rises above the noise; search.end where none does.
uint64_t refine_start(const EdgeSearch& search, const unsigned char* stretch);

// One past the sample where the line ends: after the last in the stretch that rises above
// the noise; search.begin where none does.
uint64_t refine_end(const EdgeSearch& search, const unsigned char* stretch);

// A line found: its bytes, padded, and its loudest sample.
struct Clip {
    uint64_t start = 0;
    uint64_t length = 0;
    int peak = 0;  // the largest magnitude, 0 to 128
};

// The refined lines, padded without reaching into a neighbour or past the source. starts
// and ends hold each segment's refined edges.
std::vector<Clip> padded_clips(const WindowPeaks& summary, const std::vector<Segment>& segments,
                               const std::vector<uint64_t>& starts, const std::vector<uint64_t>& ends,
                               const DetectorSettings& settings);
