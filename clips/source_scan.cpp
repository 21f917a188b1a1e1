#include "clips/source_scan.h"

#include <vector>

#include "platform/files.h"

namespace {

// Bytes read per block in the pass: large blocks keep the system calls few.
constexpr size_t BLOCK_SIZE = 1024 * 1024;

// Reads the bytes of the search's stretch into stretch; false when they cannot be read.
bool read_stretch(std::FILE* source, const EdgeSearch& search, std::vector<unsigned char>& stretch) {
    stretch.resize(static_cast<size_t>(search.end - search.begin));
    if (stretch.empty()) return true;
    return read_at(source, search.begin, stretch.data(), stretch.size());
}

}  // namespace

bool scan_source(std::FILE* source, uint64_t sample_count, const DetectorSettings& settings, bool with_columns,
                 SourceScan& scan) {
    WindowPeaks summary = start_window_peaks(settings.window_size);
    // One byte a window, asked for once: no growing by doubling.
    summary.peaks.reserve(static_cast<size_t>(sample_count / settings.window_size + 1));
    if (with_columns) scan.columns = start_wave_columns(sample_count);
    static unsigned char block[BLOCK_SIZE];
    for (;;) {
        const size_t got = std::fread(block, 1, BLOCK_SIZE, source);
        add_samples(summary, block, got);
        if (with_columns) add_to_columns(scan.columns, block, got);
        if (got < BLOCK_SIZE) break;
    }
    if (std::ferror(source) || summary.sample_count != sample_count) return false;
    finish_window_peaks(summary);
    scan.sample_count = summary.sample_count;
    const NoiseLevels levels = noise_levels(summary, settings.threshold_db);
    const std::vector<Segment> segments = find_segments(summary, levels, settings);
    std::vector<uint64_t> starts;
    std::vector<uint64_t> ends;
    std::vector<unsigned char> stretch;
    for (size_t i = 0; i < segments.size(); ++i) {
        const EdgeSearch start = start_edge_search(summary, levels, segments, i);
        if (!read_stretch(source, start, stretch)) return false;
        starts.push_back(refine_start(start, stretch.data()));
        const EdgeSearch end = end_edge_search(summary, levels, segments, i);
        if (!read_stretch(source, end, stretch)) return false;
        ends.push_back(refine_end(end, stretch.data()));
    }
    scan.clips = padded_clips(summary, segments, starts, ends, settings);
    return true;
}
