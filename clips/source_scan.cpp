#include "clips/source_scan.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "clips/half_speed.h"
#include "platform/files.h"

namespace {

// Bytes read per block in the pass: large enough that the system calls are few, small
// enough to leave the memory for the windows' summary.
constexpr size_t BLOCK_SIZE = 64 * 1024;

// Reads the bytes from begin up to end into bytes; false when they cannot be read.
bool read_stretch(std::FILE* source, uint64_t begin, uint64_t end, std::vector<unsigned char>& bytes) {
    bytes.resize(static_cast<size_t>(end - begin));
    if (bytes.empty()) return true;
    return read_at(source, begin, bytes.data(), bytes.size());
}

// The end of the frames of a clip that start at starts; they are read in one piece from the
// clip's start where that fits in the block.
uint64_t frames_end(const Clip& clip, const std::vector<uint64_t>& starts) {
    return starts.empty() ? clip.start : *std::max_element(starts.begin(), starts.end()) + VOICE_FRAME;
}

bool in_one_piece(const Clip& clip, const std::vector<uint64_t>& starts) {
    return frames_end(clip, starts) - clip.start <= BLOCK_SIZE;
}

// Reads the frames of a clip that start at starts into frames: in one piece where they fit in
// the block (unless in_block says the block holds that piece already, from frames that reach
// further), else frame by frame.
bool read_frames(std::FILE* source, const Clip& clip, const std::vector<uint64_t>& starts, unsigned char* block,
                 unsigned char* frames, bool in_block = false) {
    if (starts.empty()) return true;
    const uint64_t first = clip.start;
    const bool whole = in_one_piece(clip, starts);
    if (whole && !in_block && !read_at(source, first, block, static_cast<size_t>(frames_end(clip, starts) - first))) {
        return false;
    }
    for (size_t k = 0; k < starts.size(); ++k) {
        unsigned char* frame = frames + k * VOICE_FRAME;
        if (whole) {
            std::copy_n(block + (starts[k] - first), VOICE_FRAME, frame);
        } else if (!read_at(source, starts[k], frame, VOICE_FRAME)) {
            return false;
        }
    }
    return true;
}

// The frames a line's voice is measured on: the first, and those between them where it has
// them read too.
std::vector<uint64_t> measured_frames(const Clip& clip, bool between) {
    std::vector<uint64_t> starts = voice_frame_starts(clip.start, clip.length);
    if (between) {
        const std::vector<uint64_t> more = voice_frames_between(clip.start, clip.length);
        starts.insert(starts.end(), more.begin(), more.end());
    }
    return starts;
}

// Guesses which clips were recorded at twice the rate, from frames of the source read again
// (block is the pass's, free by now) and the energies of the windows of window_size samples;
// false when they cannot be read.
bool read_voices(std::FILE* source, unsigned char* block, const std::vector<uint8_t>& energies, size_t window_size,
                 SourceScan& scan) {
    // The noise from a frame just before each line, in the pause (of at most 64 lines spread
    // over the source: the noise's middle is plain from those); then each line's pitch from a
    // few frames of it.
    std::vector<unsigned char> frames(MOST_VOICE_FRAMES * VOICE_FRAME);
    std::vector<PauseNoise> pauses;
    constexpr size_t MOST_PAUSE_FRAMES = 64;
    const size_t pause_step = (scan.clips.size() + MOST_PAUSE_FRAMES - 1) / MOST_PAUSE_FRAMES;
    for (size_t i = 0; i < scan.clips.size(); i += pause_step) {
        const Clip& clip = scan.clips[i];
        if (clip.start < VOICE_FRAME) continue;
        if (!read_at(source, clip.start - VOICE_FRAME, frames.data(), VOICE_FRAME)) return false;
        pauses.push_back(frame_noise(frames.data()));
    }
    scan.noise = usual_noise(pauses);
    scan.voices.reserve(scan.clips.size());
    // Which lines had the frames between their first read too, for their spectrum from the
    // same frames as their pitch.
    std::vector<bool> read_between(scan.clips.size(), false);
    for (size_t i = 0; i < scan.clips.size(); ++i) {
        const Clip& clip = scan.clips[i];
        FramePeriods periods;
        const std::vector<uint64_t> starts = voice_frame_starts(clip.start, clip.length);
        if (!read_frames(source, clip, starts, block, frames.data())) return false;
        add_frame_periods(frames.data(), starts.size(), scan.noise, periods);
        if (needs_frames_between(periods)) {
            // They lie among the first, whose piece the block still holds where it was read whole.
            const std::vector<uint64_t> between = voice_frames_between(clip.start, clip.length);
            if (!read_frames(source, clip, between, block, frames.data(), in_one_piece(clip, starts))) return false;
            add_frame_periods(frames.data(), between.size(), scan.noise, periods);
            read_between[i] = true;
        }
        scan.voices.push_back(line_pitch(periods));
    }
    // The spectrum and the syllables only of the lines that the guess compares: up to 32 of
    // the speaker's own spread over the source, whose envelopes the others' are matched with, and then
    // the low lines. Most sources have no low line, and so no groups and none.
    const PitchGroups groups = pitch_groups(scan.voices);
    const auto measure = [&](size_t i, VoicePower& power) {
        if (!read_frames(source, scan.clips[i], measured_frames(scan.clips[i], read_between[i]), block,
                         frames.data())) {
            return false;
        }
        power = voice_power(frames.data(), scan.voices[i], scan.noise);
        scan.voices[i].spectrum_middle = spectrum_middle(power);
        const Clip& clip = scan.clips[i];
        const uint64_t first = clip.start / window_size;
        const uint64_t end =
            std::min<uint64_t>(energies.size(), (clip.start + clip.length + window_size - 1) / window_size);
        scan.voices[i].syllable_rate = syllable_rate(energies.data() + first, static_cast<size_t>(end - first));
        return true;
    };
    VoicePower power;
    std::vector<Envelope> own_envelopes;
    constexpr size_t MOST_OWN_LINES = 32;
    const size_t own_step = (groups.own.size() + MOST_OWN_LINES - 1) / MOST_OWN_LINES;
    for (size_t k = 0; k < groups.own.size(); k += own_step) {
        if (!measure(groups.own[k], power)) return false;
        if (scan.voices[groups.own[k]].spectrum_middle > 0) own_envelopes.push_back(spectrum_envelope(power));
    }
    for (const std::vector<size_t>* compared : {&groups.low, &groups.unsure_low}) {
        for (const size_t i : *compared) {
            if (!measure(i, power)) return false;
            if (scan.voices[i].spectrum_middle > 0 && !own_envelopes.empty()) {
                scan.voices[i].envelope_shift = envelope_shift(spectrum_envelope(power), own_envelopes);
            }
        }
    }
    scan.half_speed = half_speed_marks(scan.voices, groups);
    return true;
}

}  // namespace

bool scan_source(std::FILE* source, uint64_t sample_count, const DetectorSettings& settings, bool with_columns,
                 SourceScan& scan) {
    WindowSummary summary = start_window_summary(settings.window_size, sample_count);
    if (with_columns) scan.columns = start_wave_columns(sample_count);
    static unsigned char block[BLOCK_SIZE];
    // No further than a block past its size: a source that grows while it is read is refused.
    for (uint64_t read = 0;;) {
        const size_t got = std::fread(block, 1, BLOCK_SIZE, source);
        add_samples(summary, block, got);
        if (with_columns) add_to_columns(scan.columns, block, got);
        read += got;
        if (got < BLOCK_SIZE || read > sample_count) break;
    }
    if (std::ferror(source) || summary.sample_count != sample_count) return false;
    finish_window(summary);
    scan.sample_count = summary.sample_count;
    const NoiseLevels levels = noise_levels(summary, settings.threshold_db);
    const std::vector<Segment> segments = find_segments(summary, levels, settings);
    std::vector<uint64_t> starts;
    std::vector<uint64_t> ends;
    std::vector<unsigned char> stretch;
    for (size_t i = 0; i < segments.size(); ++i) {
        for (const Edge edge : {Edge::start, Edge::end}) {
            const EdgeSearch search = edge_search(summary, levels, segments, i, edge);
            if (!read_stretch(source, search.begin, search.end, stretch)) return false;
            (edge == Edge::start ? starts : ends).push_back(refine_edge(search, stretch.data()));
        }
    }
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
    // rest of their memory goes back before the lines' voices take theirs.
    const std::vector<uint8_t> energies = std::move(summary.energies);
    const size_t window_size = summary.window_size;
    summary = WindowSummary();
    return read_voices(source, block, energies, window_size, scan);
}
