// The stage's driver: takes the source, its clips and its windows' energy codes, reads a few
// frames of each line again and runs the steps of clips/half_speed.h in order, giving each
// line's voice and whether it is marked.

#include <algorithm>
#include <atomic>
#include <memory>

#include "clips/half_speed.h"
#include "platform/files.h"
#include "platform/threads.h"

namespace {

// The noise is read from a frame just before each of at most this many lines spread over the
// source: the noise's median is plain from those.
constexpr size_t MOST_PAUSE_FRAMES = 64;
// A source of at most MOST_PAUSE_FRAMES lines, each with its pause frame read, whose lines'
// pieces (from the pause frame before each to the end of its last frame) together take at
// most this many bytes is read once for the stage: a read of each line's piece, from which its
// pause frame, its pitch's frames and its spectrum's are taken, in place of three reads of
// each line. The CD's files, of about ten lines in 200 KB, take about half.
constexpr size_t MOST_KEPT_BYTES = 256 * 1024;
// The spectrum is measured on at most this many of the speaker's own lines spread over the
// source, whose envelopes the low lines' are matched with.
constexpr size_t MOST_OWN_LINES = 32;
// The most threads the lines are measured on unless the caller says: more add little, and
// each takes memory for buffers of its own.
constexpr size_t MOST_THREADS = 8;
// A thread is started for this many lines' pitch, or this many lines' spectra, at least: it
// costs about as much to start as the pitch of a few lines, or the spectra of several. (At 4
// lines' spectra a file of the CD's, of about 8 lines of its speaker, started a second
// thread that cost more than it saved.)
constexpr size_t LINES_PER_PITCH_THREAD = 16;
constexpr size_t LINES_PER_SPECTRUM_THREAD = 8;

// The end of the frames of a clip that start at starts; they are read in one piece from the
// clip's start where that fits in the block.
uint64_t frames_end(const Clip& clip, const std::vector<uint64_t>& starts) {
    return starts.empty() ? clip.start : *std::max_element(starts.begin(), starts.end()) + VOICE_FRAME;
}

bool in_one_piece(const Clip& clip, const std::vector<uint64_t>& starts, std::span<unsigned char> block) {
    return frames_end(clip, starts) - clip.start <= block.size();
}

// Reads the frames of a clip that start at starts into frames: in one piece where they fit in
// the block (unless in_block says the block holds that piece already, from frames that reach
// further), else frame by frame.
bool read_frames(std::FILE* source, const Clip& clip, const std::vector<uint64_t>& starts,
                 std::span<unsigned char> block, unsigned char* frames, bool in_block = false) {
    if (starts.empty()) return true;
    const uint64_t first = clip.start;
    const bool whole = in_one_piece(clip, starts, block);
    if (whole && !in_block &&
        !read_at(source, first, block.data(), static_cast<size_t>(frames_end(clip, starts) - first))) {
        return false;
    }
    for (size_t k = 0; k < starts.size(); ++k) {
        unsigned char* frame = frames + k * VOICE_FRAME;
        if (whole) {
            std::copy_n(block.data() + (starts[k] - first), VOICE_FRAME, frame);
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

// The first byte of a line's piece: its pause frame's, where there is room for one before it.
uint64_t piece_start(const Clip& clip) { return clip.start >= VOICE_FRAME ? clip.start - VOICE_FRAME : clip.start; }

// The lines' pieces where the source is read once: line i's at [at[i], at[i + 1]) of bytes.
struct KeptLines {
    std::unique_ptr<unsigned char[]> bytes;
    std::vector<size_t> at;

    bool kept() const { return !at.empty(); }
    const unsigned char* pause_frame(size_t i) const { return bytes.get() + at[i]; }
    // Line i's piece from the line's start, or else the block.
    std::span<unsigned char> piece(size_t i, const Clip& clip, std::span<unsigned char> block) const {
        if (!kept()) return block;
        const auto pause = static_cast<size_t>(clip.start - piece_start(clip));
        return {bytes.get() + at[i] + pause, at[i + 1] - at[i] - pause};
    }
};

// Reads each line's piece where the source has few enough lines, the frames of each fit in
// the block (a longer line's are read one by one, most of it unread) and their pieces in
// MOST_KEPT_BYTES; else keeps none. False where a piece cannot be read.
bool keep_lines(std::FILE* source, const std::vector<Clip>& clips, std::span<unsigned char> block, KeptLines& kept) {
    if (clips.size() > MOST_PAUSE_FRAMES) return true;
    std::vector<size_t> at{0};
    for (const Clip& clip : clips) {
        const std::vector<uint64_t> starts = voice_frame_starts(clip.start, clip.length);
        const uint64_t size = frames_end(clip, starts) - piece_start(clip);
        if (!in_one_piece(clip, starts, block) || size > MOST_KEPT_BYTES - at.back()) return true;
        at.push_back(at.back() + static_cast<size_t>(size));
    }
    // Left uninitialised: every byte is read into.
    kept.bytes.reset(new unsigned char[at.back()]);
    for (size_t i = 0; i < clips.size(); ++i) {
        if (!read_at(source, piece_start(clips[i]), kept.bytes.get() + at[i], at[i + 1] - at[i])) return false;
    }
    kept.at = std::move(at);
    return true;
}

// What each thread reads a line's frames into: a block for a piece of the line read in one go
// (the caller's for the first thread) and the frames.
struct LineBuffers {
    std::span<unsigned char> block;
    std::unique_ptr<unsigned char[]> own_block;
    std::unique_ptr<unsigned char[]> frames;
};

// The buffers of each of threads threads, the first reading into the caller's block; made by
// the thread that uses them, when it first does.
struct ThreadBuffers {
    std::span<unsigned char> first_block;
    std::vector<LineBuffers> of_thread;

    ThreadBuffers(std::span<unsigned char> block, size_t threads) : first_block(block), of_thread(threads) {}

    LineBuffers& of(size_t worker) {
        LineBuffers& buffers = of_thread[worker];
        if (!buffers.frames) {
            // Left uninitialised: only the pages a thread reads into are ever touched.
            buffers.frames.reset(new unsigned char[MOST_VOICE_FRAMES * VOICE_FRAME]);
            if (worker == 0) {
                buffers.block = first_block;
            } else {
                buffers.own_block.reset(new unsigned char[first_block.size()]);
                buffers.block = {buffers.own_block.get(), first_block.size()};
            }
        }
        return buffers;
    }
};

// The threads for items of work: as many as the caller asked for, or else one for each
// per_thread items, at most one for each processor to use and MOST_THREADS. The processors are
// asked for, a call to the system, only where the items want more than one.
size_t threads_for(size_t items, size_t per_thread, size_t asked) {
    if (asked > 0) return asked;
    const size_t wanted = std::min(MOST_THREADS, items / per_thread);
    return wanted <= 1 ? 1 : std::min(wanted, usable_processors());
}

}  // namespace

bool guess_half_speed(std::FILE* source, const std::vector<Clip>& clips, const std::vector<uint8_t>& energies,
                      size_t window_size, std::span<unsigned char> block, size_t threads, HalfSpeedGuess& guess) {
    ThreadBuffers buffers(block, threads > 0 ? threads : MOST_THREADS);
    // A line whose frames cannot be read fails the guess; the other threads finish their lines.
    std::atomic<bool> unread{false};
    // The noise from the pauses; then each line's pitch from a few frames of it.
    std::vector<PauseNoise> pauses;
    const size_t pause_step = (clips.size() + MOST_PAUSE_FRAMES - 1) / MOST_PAUSE_FRAMES;
    if (pause_step > 0) pauses.reserve((clips.size() + pause_step - 1) / pause_step);
    KeptLines kept;
    if (!keep_lines(source, clips, block, kept)) return false;
    unsigned char* pause_frame = buffers.of(0).frames.get();
    for (size_t i = 0; i < clips.size(); i += pause_step) {
        const Clip& clip = clips[i];
        if (clip.start < VOICE_FRAME) continue;
        if (kept.kept()) {
            pauses.push_back(frame_noise(kept.pause_frame(i)));
            continue;
        }
        if (!read_at(source, clip.start - VOICE_FRAME, pause_frame, VOICE_FRAME)) return false;
        pauses.push_back(frame_noise(pause_frame));
    }
    guess.noise = usual_noise(pauses);
    guess.voices.assign(clips.size(), LineVoice{});
    // The source's level, its loudest clip's peak: the voice of a source recorded quietly lies
    // as far below it as a loud source's does.
    int source_peak = 0;
    for (const Clip& clip : clips) source_peak = std::max(source_peak, clip.peak);
    // Which lines had the frames between their first read too, for their spectrum from the
    // same frames as their pitch (a byte each, since threads set them side by side).
    std::vector<uint8_t> read_between(clips.size(), 0);
    const auto pitch_of_line = [&](size_t i, size_t worker) {
        LineBuffers& line = buffers.of(worker);
        const Clip& clip = clips[i];
        FramePeriods periods;
        const std::vector<uint64_t> starts = voice_frame_starts(clip.start, clip.length);
        const std::span<unsigned char> piece = kept.piece(i, clip, line.block);
        if (!read_frames(source, clip, starts, piece, line.frames.get(), kept.kept())) {
            unread = true;
            return;
        }
        add_frame_periods(line.frames.get(), starts.size(), guess.noise, periods, source_peak, clip.peak);
        if (needs_frames_between(periods)) {
            // They lie among the first, whose piece the block still holds where it was read whole.
            const std::vector<uint64_t> between = voice_frames_between(clip.start, clip.length);
            if (!read_frames(source, clip, between, piece, line.frames.get(), in_one_piece(clip, starts, piece))) {
                unread = true;
                return;
            }
            add_frame_periods(line.frames.get(), between.size(), guess.noise, periods, source_peak, clip.peak);
            read_between[i] = 1;
        }
        guess.voices[i] = line_pitch(periods);
    };
    run_on_threads(clips.size(), threads_for(clips.size(), LINES_PER_PITCH_THREAD, threads), pitch_of_line);
    if (unread) return false;
    // The spectrum and the syllables only of the lines that the guess compares: the speaker's
    // own, and then the low lines. Most sources have no low line, and so no groups and none.
    const PitchGroups groups = pitch_groups(guess.voices);
    const auto measure = [&](size_t i, size_t worker, VoicePower& power) {
        LineBuffers& line = buffers.of(worker);
        if (!read_frames(source, clips[i], measured_frames(clips[i], read_between[i] != 0),
                         kept.piece(i, clips[i], line.block), line.frames.get(), kept.kept())) {
            unread = true;
            return false;
        }
        power = voice_power(line.frames.get(), guess.voices[i], guess.noise);
        guess.voices[i].spectral_centroid = spectral_centroid(power);
        const Clip& clip = clips[i];
        const uint64_t first = clip.start / window_size;
        const uint64_t end =
            std::min<uint64_t>(energies.size(), (clip.start + clip.length + window_size - 1) / window_size);
        guess.voices[i].syllable_rate = syllable_rate(energies.data() + first, static_cast<size_t>(end - first));
        return true;
    };
    std::vector<size_t> own_measured;
    const size_t own_step = (groups.own.size() + MOST_OWN_LINES - 1) / MOST_OWN_LINES;
    for (size_t k = 0; k < groups.own.size(); k += own_step) own_measured.push_back(groups.own[k]);
    std::vector<Envelope> own_slots(own_measured.size());
    run_on_threads(own_measured.size(), threads_for(own_measured.size(), LINES_PER_SPECTRUM_THREAD, threads),
                   [&](size_t k, size_t worker) {
                       VoicePower power;
                       if (measure(own_measured[k], worker, power)) own_slots[k] = spectrum_envelope(power);
                   });
    if (unread) return false;
    std::vector<Envelope> own_envelopes;
    for (size_t k = 0; k < own_measured.size(); ++k) {
        if (guess.voices[own_measured[k]].spectral_centroid > 0) own_envelopes.push_back(own_slots[k]);
    }
    std::vector<size_t> compared = groups.low;
    compared.insert(compared.end(), groups.unsure_low.begin(), groups.unsure_low.end());
    run_on_threads(compared.size(), threads_for(compared.size(), LINES_PER_SPECTRUM_THREAD, threads),
                   [&](size_t k, size_t worker) {
                       const size_t i = compared[k];
                       VoicePower power;
                       if (measure(i, worker, power) && guess.voices[i].spectral_centroid > 0 &&
                           !own_envelopes.empty()) {
                           guess.voices[i].envelope_shift = envelope_shift(spectrum_envelope(power), own_envelopes);
                       }
                   });
    if (unread) return false;
    guess.marks = half_speed_marks(guess.voices, groups);
    return true;
}
