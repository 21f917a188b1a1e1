// The options in samples: takes the sample rate and the options in seconds and dB, gives the
// window size and the pause, line and padding in samples that the other stages count in.

#include <algorithm>
#include <cmath>

#include "clips/detector.h"

namespace {

// Bytes that a vector register of any x86-64 processor holds.
constexpr size_t VECTOR_BYTES = 16;

// Windows per second: each window is about 10 ms, shorter than a syllable.
constexpr uint32_t WINDOWS_PER_SECOND = 100;

uint64_t samples_of(uint32_t sample_rate, double seconds) {
    return static_cast<uint64_t>(std::llround(seconds * sample_rate));
}

}  // namespace

DetectorSettings detector_settings(uint32_t sample_rate, double threshold_db, double shortest_pause_seconds,
                                   double shortest_line_seconds, double padding_seconds) {
    DetectorSettings settings;
    // A whole number of vector widths, so that the scan of a window has no odd bytes left.
    const size_t samples_per_window = (sample_rate + WINDOWS_PER_SECOND / 2) / WINDOWS_PER_SECOND;
    settings.window_size = std::max<size_t>(1, (samples_per_window + VECTOR_BYTES / 2) / VECTOR_BYTES) * VECTOR_BYTES;
    settings.threshold_db = threshold_db;
    settings.shortest_pause = samples_of(sample_rate, shortest_pause_seconds);
    settings.shortest_line = samples_of(sample_rate, shortest_line_seconds);
    settings.padding = samples_of(sample_rate, padding_seconds);
    return settings;
}
