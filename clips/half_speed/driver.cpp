// The stage's driver: takes the source, its clips and its windows' energy codes, reads a few
// frames of each line again and runs the steps of clips/half_speed.h in order, giving each
// line's voice and whether it is marked.

#include <algorithm>

#include "clips/half_speed.h"
#include "platform/files.h"

namespace {

// The noise is read from a frame just before each of at most this many lines spread over the
// source: the noise's median is plain from those.
constexpr size_t MOST_PAUSE_FRAMES = 64;
// The spectrum is measured on at most this many of the speaker's own lines spread over the
// source, whose envelopes the low lines' are matched with.
constexpr size_t MOST_OWN_LINES = 32;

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

}  // namespace

bool guess_half_speed(std::FILE* source, const std::vector<Clip>& clips, const std::vector<uint8_t>& energies,
                      size_t window_size, std::span<unsigned char> block, HalfSpeedGuess& guess) {
    // The noise from the pauses; then each line's pitch from a few frames of it.
    std::vector<unsigned char> frames(MOST_VOICE_FRAMES * VOICE_FRAME);
    std::vector<PauseNoise> pauses;
    const size_t pause_step = (clips.size() + MOST_PAUSE_FRAMES - 1) / MOST_PAUSE_FRAMES;
    for (size_t i = 0; i < clips.size(); i += pause_step) {
        const Clip& clip = clips[i];
        if (clip.start < VOICE_FRAME) continue;
        if (!read_at(source, clip.start - VOICE_FRAME, frames.data(), VOICE_FRAME)) return false;
        pauses.push_back(frame_noise(frames.data()));
    }
    guess.noise = usual_noise(pauses);
    guess.voices.reserve(clips.size());
    // The source's level, its loudest clip's peak: the voice of a source recorded quietly lies
    // as far below it as a loud source's does.
    int source_peak = 0;
    for (const Clip& clip : clips) source_peak = std::max(source_peak, clip.peak);
    // Which lines had the frames between their first read too, for their spectrum from the
    // same frames as their pitch.
    std::vector<bool> read_between(clips.size(), false);
    for (size_t i = 0; i < clips.size(); ++i) {
        const Clip& clip = clips[i];
        FramePeriods periods;
        const std::vector<uint64_t> starts = voice_frame_starts(clip.start, clip.length);
        if (!read_frames(source, clip, starts, block, frames.data())) return false;
        add_frame_periods(frames.data(), starts.size(), guess.noise, periods, source_peak);
        if (needs_frames_between(periods)) {
            // They lie among the first, whose piece the block still holds where it was read whole.
            const std::vector<uint64_t> between = voice_frames_between(clip.start, clip.length);
            if (!read_frames(source, clip, between, block, frames.data(), in_one_piece(clip, starts, block))) {
                return false;
            }
            add_frame_periods(frames.data(), between.size(), guess.noise, periods, source_peak);
            read_between[i] = true;
        }
        guess.voices.push_back(line_pitch(periods));
    }
    // The spectrum and the syllables only of the lines that the guess compares: the speaker's
    // own, and then the low lines. Most sources have no low line, and so no groups and none.
    const PitchGroups groups = pitch_groups(guess.voices);
    const auto measure = [&](size_t i, VoicePower& power) {
        if (!read_frames(source, clips[i], measured_frames(clips[i], read_between[i]), block, frames.data())) {
            return false;
        }
        power = voice_power(frames.data(), guess.voices[i], guess.noise);
        guess.voices[i].spectral_centroid = spectral_centroid(power);
        const Clip& clip = clips[i];
        const uint64_t first = clip.start / window_size;
        const uint64_t end =
            std::min<uint64_t>(energies.size(), (clip.start + clip.length + window_size - 1) / window_size);
        guess.voices[i].syllable_rate = syllable_rate(energies.data() + first, static_cast<size_t>(end - first));
        return true;
    };
    VoicePower power;
    std::vector<Envelope> own_envelopes;
    const size_t own_step = (groups.own.size() + MOST_OWN_LINES - 1) / MOST_OWN_LINES;
    for (size_t k = 0; k < groups.own.size(); k += own_step) {
        if (!measure(groups.own[k], power)) return false;
        if (guess.voices[groups.own[k]].spectral_centroid > 0) own_envelopes.push_back(spectrum_envelope(power));
    }
    for (const std::vector<size_t>* compared : {&groups.low, &groups.unsure_low}) {
        for (const size_t i : *compared) {
            if (!measure(i, power)) return false;
            if (guess.voices[i].spectral_centroid > 0 && !own_envelopes.empty()) {
                guess.voices[i].envelope_shift = envelope_shift(spectrum_envelope(power), own_envelopes);
            }
        }
    }
    guess.marks = half_speed_marks(guess.voices, groups);
    return true;
}
