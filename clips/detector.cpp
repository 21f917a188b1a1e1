#include "clips/detector.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Bytes that a vector register of any x86-64 processor holds.
constexpr size_t VECTOR_BYTES = 16;

// Windows per second: each window is about 10 ms.
constexpr uint32_t WINDOWS_PER_SECOND = 100;

// The floor is the peak that this share of the windows stays within: pauses make up far
// more of a source than that, so the share is noise alone.
constexpr double FLOOR_SHARE = 0.10;

// A window counts as noise up to this far above the floor.
constexpr double QUIET_MARGIN_DB = 1.0;

// Quiet windows next to an edge that show the noise there: 50 ms, more than a period of
// mains hum.
constexpr size_t NOISE_REFERENCE_WINDOWS = 5;

// An edge is sought out to the first quiet run this long: a faint onset or tail may lie
// apart from the voice by a short silence.
constexpr size_t EDGE_QUIET_WINDOWS = 10;

uint64_t samples_of(uint32_t sample_rate, double seconds) {
    return static_cast<uint64_t>(std::llround(seconds * sample_rate));
}

bool is_quiet(const WindowPeaks& summary, const NoiseLevels& levels, size_t window) {
    return summary.peaks[window] <= levels.quiet;
}

// The largest peak of the quiet windows from first up to (not including) last, stopping at
// the first window that is not quiet; the floor where there is none.
int noise_peak_between(const WindowPeaks& summary, const NoiseLevels& levels, size_t first, size_t last,
                       bool walking_back) {
    int peak = -1;
    for (size_t step = 0; step < last - first; ++step) {
        const size_t window = walking_back ? last - 1 - step : first + step;
        if (!is_quiet(summary, levels, window)) break;
        peak = std::max(peak, static_cast<int>(summary.peaks[window]));
    }
    return peak >= 0 ? peak : levels.floor;
}

uint64_t window_start(const WindowPeaks& summary, size_t window) {
    return std::min<uint64_t>(uint64_t{window} * summary.window_size, summary.sample_count);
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

WindowPeaks start_window_peaks(size_t window_size) {
    WindowPeaks summary;
    summary.window_size = window_size;
    return summary;
}

void add_samples(WindowPeaks& summary, const unsigned char* bytes, size_t count) {
    summary.sample_count += count;
    size_t position = 0;
    while (position < count) {
        const size_t part = std::min(count - position, summary.window_size - summary.open_count);
        // Unsigned byte minimum and maximum, in a plain loop over the bytes: what every
        // x86-64 vector unit does sixteen bytes at a time.
        uint8_t low = summary.open_low;
        uint8_t high = summary.open_high;
        for (size_t i = 0; i < part; ++i) {
            const auto offset_binary = static_cast<uint8_t>(bytes[position + i] ^ 0x80);
            low = std::min(low, offset_binary);
            high = std::max(high, offset_binary);
        }
        position += part;
        summary.open_count += part;
        summary.open_low = low;
        summary.open_high = high;
        if (summary.open_count == summary.window_size) finish_window_peaks(summary);
    }
}

void finish_window_peaks(WindowPeaks& summary) {
    if (summary.open_count == 0) return;
    const int above = summary.open_high - 128;
    const int below = 128 - summary.open_low;
    summary.peaks.push_back(static_cast<uint8_t>(std::max(above, below)));
    summary.open_low = 255;
    summary.open_high = 0;
    summary.open_count = 0;
}

NoiseLevels noise_levels(const WindowPeaks& summary, double threshold_db) {
    NoiseLevels levels;
    std::array<uint64_t, 129> histogram{};
    for (const uint8_t peak : summary.peaks) ++histogram[peak];
    const auto floor_rank = static_cast<uint64_t>(std::ceil(FLOOR_SHARE * static_cast<double>(summary.peaks.size())));
    uint64_t counted = 0;
    while (levels.floor < 128 && counted + histogram[static_cast<size_t>(levels.floor)] < floor_rank) {
        counted += histogram[static_cast<size_t>(levels.floor)];
        ++levels.floor;
    }
    levels.quiet = static_cast<int>(std::floor(levels.floor * std::pow(10.0, QUIET_MARGIN_DB / 20)));
    // Over digital silence voice is measured from the smallest step, so that one stray
    // step is not voice.
    const double floor = std::max(levels.floor, 1);
    levels.voice =
        std::max(levels.quiet + 1, static_cast<int>(std::ceil(floor * std::pow(10.0, threshold_db / 20) - 1e-9)));
    return levels;
}

std::vector<Segment> find_segments(const WindowPeaks& summary, const NoiseLevels& levels,
                                   const DetectorSettings& settings) {
    std::vector<Segment> segments;
    const uint64_t window_size = summary.window_size;
    for (size_t window = 0; window < summary.peaks.size(); ++window) {
        if (summary.peaks[window] < levels.voice) continue;
        // Voice after a gap shorter than a pause goes on the line before it.
        if (!segments.empty() && (window - segments.back().last_window - 1) * window_size < settings.shortest_pause) {
            segments.back().last_window = window;
        } else {
            segments.push_back({window, window});
        }
    }
    // What is shorter than a line is a click.
    std::erase_if(segments, [&](const Segment& segment) {
        return (segment.last_window - segment.first_window + 1) * window_size < settings.shortest_line;
    });
    return segments;
}

EdgeSearch start_edge_search(const WindowPeaks& summary, const NoiseLevels& levels,
                             const std::vector<Segment>& segments, size_t index) {
    const size_t limit = index > 0 ? segments[index - 1].last_window + 1 : 0;
    // Back from the first voice window over what is not noise, and over short quiet runs
    // within it: a faint onset may pause for a moment before the voice rises.
    size_t first = segments[index].first_window;
    size_t quiet_run = 0;
    for (size_t window = first; window > limit && quiet_run < EDGE_QUIET_WINDOWS; --window) {
        if (is_quiet(summary, levels, window - 1)) {
            ++quiet_run;
        } else {
            quiet_run = 0;
            first = window - 1;
        }
    }
    const size_t reference_start = first - std::min(first - limit, NOISE_REFERENCE_WINDOWS);
    EdgeSearch search;
    search.begin = window_start(summary, first);
    search.end = window_start(summary, segments[index].first_window + 1);
    search.noise_peak = noise_peak_between(summary, levels, reference_start, first, true);
    return search;
}

EdgeSearch end_edge_search(const WindowPeaks& summary, const NoiseLevels& levels, const std::vector<Segment>& segments,
                           size_t index) {
    const size_t limit = index + 1 < segments.size() ? segments[index + 1].first_window : summary.peaks.size();
    // On from the last voice window, as the start is sought: a tail may fade in steps.
    size_t last = segments[index].last_window;
    size_t quiet_run = 0;
    for (size_t window = last + 1; window < limit && quiet_run < EDGE_QUIET_WINDOWS; ++window) {
        if (is_quiet(summary, levels, window)) {
            ++quiet_run;
        } else {
            quiet_run = 0;
            last = window;
        }
    }
    const size_t reference_end = last + 1 + std::min(limit - (last + 1), NOISE_REFERENCE_WINDOWS);
    EdgeSearch search;
    search.begin = window_start(summary, segments[index].last_window);
    search.end = window_start(summary, last + 1);
    search.noise_peak = noise_peak_between(summary, levels, last + 1, reference_end, false);
    return search;
}

uint64_t refine_start(const EdgeSearch& search, const unsigned char* stretch) {
    const uint64_t count = search.end - search.begin;
    for (uint64_t i = 0; i < count; ++i) {
        if (sample_magnitude(stretch[i]) > search.noise_peak) return search.begin + i;
    }
    return search.end;
}

uint64_t refine_end(const EdgeSearch& search, const unsigned char* stretch) {
    for (uint64_t i = search.end - search.begin; i > 0; --i) {
        if (sample_magnitude(stretch[i - 1]) > search.noise_peak) return search.begin + i;
    }
    return search.begin;
}

std::vector<Clip> padded_clips(const WindowPeaks& summary, const std::vector<Segment>& segments,
                               const std::vector<uint64_t>& starts, const std::vector<uint64_t>& ends,
                               const DetectorSettings& settings) {
    std::vector<Clip> clips;
    for (size_t i = 0; i < segments.size(); ++i) {
        // Padding never reaches into the next line's or the previous line's own samples.
        const uint64_t earliest = i > 0 ? ends[i - 1] : 0;
        const uint64_t latest = i + 1 < segments.size() ? starts[i + 1] : summary.sample_count;
        const uint64_t start = std::max(earliest, starts[i] >= settings.padding ? starts[i] - settings.padding : 0);
        const uint64_t end = std::min(latest, ends[i] + settings.padding);
        Clip clip;
        clip.start = start;
        clip.length = end > start ? end - start : 0;
        const size_t first_window = static_cast<size_t>(start / summary.window_size);
        const size_t last_window = static_cast<size_t>((std::max(end, start + 1) - 1) / summary.window_size);
        for (size_t window = first_window; window <= last_window && window < summary.peaks.size(); ++window) {
            clip.peak = std::max(clip.peak, static_cast<int>(summary.peaks[window]));
        }
        clips.push_back(clip);
    }
    return clips;
}
