#include "clips/source_scan.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "clips/half_speed.h"
#include "platform/files.h"
#include "platform/threads.h"

namespace {

// Bytes read per block in the pass, and afterwards the most of a clip that the half-speed
// stage reads in one piece: large enough that the system calls are few, small enough to leave
// the memory for the windows' summary.
constexpr size_t BLOCK_SIZE = 64 * 1024;
// A line's two edges are read in one piece, the samples between them with it, where no more
// than this many lie between their stretches: a read costs about as much as 5 KB more of one
// (here about 1.5 µs a call and 0.3 µs a KB from the page cache).
constexpr uint64_t EDGES_READ_APART = 4096;

// Reads count bytes of the source from offset: where a window's change is read again.
bool read_change_bytes(void* source, uint64_t offset, unsigned char* bytes, size_t count) {
    return count == 0 || read_at(static_cast<std::FILE*>(source), offset, bytes, count);
}

// A source of at least this many bytes is summed in pieces on several threads, each a block
// of whole windows read on its own: below it, the threads cost more than they save.
constexpr uint64_t LEAST_SPLIT_SOURCE = 4 * 1024 * 1024;
// The most threads the pieces are summed on unless the caller says: each reads into a block
// of its own, which the peak memory bears.
constexpr size_t MOST_PASS_THREADS = 4;

// The first pass over a large source: its whole windows a block of them at a time, each block
// read from its own offset and summed into its windows' places by whichever thread takes it,
// then the samples of the last window, fewer than a window's, as the sequential pass takes
// them. Then one byte past the size must not be there: a source that grows while it is read
// is refused, as one that shrinks is.
bool summarise_in_pieces(std::FILE* source, uint64_t sample_count, size_t threads, std::span<unsigned char> block,
                         WindowSummary& summary) {
    const size_t size = summary.window_size;
    const size_t block_windows = block.size() / size;
    const auto windows = static_cast<size_t>(sample_count / size);
    const size_t blocks = (windows + block_windows - 1) / block_windows;
    threads = std::min(threads, blocks);
    // The blocks are made here, not by the threads: they come from the program's own heap,
    // which the later stages use again.
    std::vector<std::unique_ptr<unsigned char[]>> own_blocks(threads);
    for (size_t worker = 1; worker < threads; ++worker) own_blocks[worker].reset(new unsigned char[block.size()]);
    open_whole_windows(summary, windows);
    std::atomic<bool> unread{false};
    run_on_threads(blocks, threads, [&](size_t item, size_t worker) {
        unsigned char* bytes = worker == 0 ? block.data() : own_blocks[worker].get();
        const size_t first = item * block_windows;
        const size_t count = std::min(block_windows, windows - first);
        if (unread || !read_at(source, uint64_t{first} * size, bytes, count * size)) {
            unread = true;
            return;
        }
        add_windows_at(summary, first, bytes, count);
    });
    if (unread) return false;
    const uint64_t whole = uint64_t{windows} * size;
    const auto rest = static_cast<size_t>(sample_count - whole);
    if (!read_at(source, whole, block.data(), rest) || !ends_at(source, sample_count)) return false;
    add_samples(summary, block.data(), rest);
    finish_window(summary);
    return true;
}

// Reads the bytes from begin up to end into bytes; false when they cannot be read.
bool read_stretch(std::FILE* source, uint64_t begin, uint64_t end, std::vector<unsigned char>& bytes) {
    bytes.resize(static_cast<size_t>(end - begin));
    if (bytes.empty()) return true;
    return read_at(source, begin, bytes.data(), bytes.size());
}

}  // namespace

bool summarise_source(std::FILE* source, uint64_t sample_count, size_t threads, std::span<unsigned char> block,
                      WindowSummary& summary, WaveColumns* columns) {
    // On one processor the pass reads from start to end, as it did before it had threads.
    const size_t pass_threads = threads > 0 ? threads : std::min(MOST_PASS_THREADS, usable_processors());
    if (columns == nullptr && sample_count >= LEAST_SPLIT_SOURCE && pass_threads > 1 &&
        block.size() >= summary.window_size) {
        return summarise_in_pieces(source, sample_count, pass_threads, block, summary);
    }
    // No further than a block past its size: a source that grows while it is read is refused.
    for (uint64_t read = 0;;) {
        const size_t got = std::fread(block.data(), 1, block.size(), source);
        add_samples(summary, block.data(), got);
        if (columns != nullptr) add_to_columns(*columns, block.data(), got);
        read += got;
        if (got < block.size() || read > sample_count) break;
    }
    if (std::ferror(source) || summary.sample_count != sample_count) return false;
    finish_window(summary);
    return true;
}

bool scan_source(std::FILE* source, uint64_t sample_count, const DetectorSettings& settings, bool with_columns,
                 SourceScan& scan, const HalfSpeedStage& half_speed) {
    WindowSummary summary = start_window_summary(settings.window_size, sample_count);
    if (with_columns) scan.columns = start_wave_columns(sample_count);
    static unsigned char block[BLOCK_SIZE];
    if (!summarise_source(source, sample_count, half_speed.threads, {block, BLOCK_SIZE}, summary,
                          with_columns ? &scan.columns : nullptr)) {
        return false;
    }
    // Over a low room tone the windows' changes are counted in a second pass, once a stretch of
    // the noise read again shows one (or a loud tone that hisses and rumbles in turn); they are
    // read again whenever the noise's levels ask for them, and once more for the verdicts that
    // the bursts and the lines ask. Few sources need them, and kept they would take a byte more
    // a window.
    const NoiseSample sample = noise_sample(summary);
    std::vector<unsigned char> stretch;
    const uint64_t sample_start = uint64_t{sample.first_window} * summary.window_size;
    if (!read_stretch(source, sample_start, sample_start + uint64_t{sample.windows} * summary.window_size, stretch))
        return false;
    const std::vector<uint8_t> sample_changes = change_codes(stretch.data(), sample.windows, summary.window_size);
    const bool low_tone = is_low_tone(sample, sample_changes);
    if (low_tone || is_changing_tone(summary, sample, sample_changes)) {
        start_change_pass(summary, {read_change_bytes, source}, !low_tone);
        for (uint64_t at = 0; at < sample_count; at += BLOCK_SIZE) {
            const auto count = static_cast<size_t>(std::min<uint64_t>(BLOCK_SIZE, sample_count - at));
            if (!read_at(source, at, block, count)) return false;
            add_samples(summary, block, count);
        }
        finish_window(summary);
    }
    scan.sample_count = summary.sample_count;
    const NoiseLevels levels = noise_levels(summary, settings.threshold_db);
    make_change_verdicts(summary, levels);
    const std::vector<Segment> segments = find_segments(summary, levels, settings);
    if (summary.change_stretch.read_failed) return false;
    std::vector<uint64_t> starts;
    std::vector<uint64_t> ends;
    for (size_t i = 0; i < segments.size(); ++i) {
        const EdgeSearch start = edge_search(summary, levels, segments, i, Edge::start);
        const EdgeSearch end = edge_search(summary, levels, segments, i, Edge::end);
        if (summary.change_stretch.read_failed) return false;
        if (end.begin <= start.end + EDGES_READ_APART && end.end - start.begin <= BLOCK_SIZE) {
            // A short line: from its start's stretch to its end's in one read, into the block,
            // which the pass is done with.
            if (!read_at(source, start.begin, block, static_cast<size_t>(end.end - start.begin))) return false;
            starts.push_back(refine_edge(start, block));
            ends.push_back(refine_edge(end, block + (end.begin - start.begin)));
            continue;
        }
        if (!read_stretch(source, start.begin, start.end, stretch)) return false;
        starts.push_back(refine_edge(start, stretch.data()));
        if (!read_stretch(source, end.begin, end.end, stretch)) return false;
        ends.push_back(refine_edge(end, stretch.data()));
    }
    summary.change_verdicts = {};  // asked by the lines and their edges alone: their memory goes to the clips
    scan.clips = padded_clips(summary.sample_count, starts, ends, settings.padding);
    // Each clip's peak from its own samples: the windows wholly inside it, and the samples
    // at its rims, read again where the window a rim lies in peaks higher than that.
    const auto add_rim = [&](Clip& clip, uint64_t begin, uint64_t end) {
        if (begin >= end) return true;
        const auto window = static_cast<size_t>(begin / summary.window_size);
        if (windows_peak(summary, window, window + 1) <= clip.peak) return true;
        if (!read_stretch(source, begin, end, stretch)) return false;
        clip.peak = std::max(clip.peak, samples_peak(stretch.data(), stretch.size()));
        return true;
    };
    for (Clip& clip : scan.clips) {
        const ClipRims rims = clip_rims(summary, clip);
        clip.peak = windows_peak(summary, rims.first_inner_window, rims.end_inner_window);
        if (!add_rim(clip, rims.head_begin, rims.head_end) || !add_rim(clip, rims.tail_begin, rims.tail_end)) {
            return false;
        }
    }
    // The windows are done with but for their energies, which give the lines' syllables: the
    // rest of their memory goes back before the lines' voices take theirs. The block is free by now.
    const std::vector<uint8_t> energies = std::move(summary.energies);
    const size_t window_size = summary.window_size;
    summary = WindowSummary();
    HalfSpeedGuess guess;
    if (!half_speed.runs) {
        scan.voices.assign(scan.clips.size(), LineVoice{});
        scan.half_speed.assign(scan.clips.size(), false);
        return true;
    }
    if (!guess_half_speed(source, scan.clips, energies, window_size, block, half_speed.threads, guess)) return false;
    scan.noise = guess.noise;
    scan.voices = std::move(guess.voices);
    scan.half_speed = std::move(guess.marks);
    return true;
}
