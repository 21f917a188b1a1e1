#include "clips/half_speed.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The pitch is sought on the frame taken down to half its rate (pairs of samples added),
// which keeps the voice's periods and halves the work: lags of 8 to 128 such samples, 689 Hz
// down to 43 Hz at 11025, over a stretch of 128 (23 ms).
constexpr size_t HALF_FRAME = VOICE_FRAME / 2;
constexpr size_t SHORTEST_LAG = 8;
constexpr size_t LONGEST_LAG = 128;
constexpr size_t CORRELATED = HALF_FRAME - LONGEST_LAG;

// A frame is voiced where some lag correlates this well; the pitch is then the shortest lag
// that correlates nearly as well as the best (a period of two or three cycles correlates as
// well as one).
constexpr double VOICED_CORRELATION = 0.7;
constexpr double NEARLY_AS_WELL = 0.9;
// A frame quieter than this (mean magnitude in steps), or with less than this many times the
// energy of the noise (12 dB above it), is dither, hum or a breath: hum has a pitch of its own.
constexpr double QUIETEST_VOICE = 2.0;
constexpr double VOICE_OVER_NOISE = 16;
// A line with fewer voiced frames has no pitch to compare.
constexpr size_t FEWEST_VOICED_FRAMES = 2;
// Too few voiced lines tell nothing of the speaker.
constexpr size_t FEWEST_VOICED_LINES = 5;
// How far below the source's middle the pitch of a line at half speed lies, in octaves, and
// how far below the others' the brightness of such lines lies on average.
constexpr double PITCH_DROP = 0.5;
constexpr double BRIGHTNESS_DROP = 0.3;
// One low line's brightness says too little: another voice's may lie as low.
constexpr size_t FEWEST_LOW_LINES = 2;
// Lines this far above the middle of the lines not low are another voice, where there are
// this many of them: the source is not one speaker's. The middle of all lines would lie too
// low where many of them are at half speed.
constexpr double ANOTHER_VOICE_ABOVE = 0.6;
constexpr size_t ANOTHER_VOICE_LINES = 2;

struct FrameVoice {
    double period = 0;  // in samples; 0 where unvoiced
    double change = 0;  // the sum of the squared differences of neighbouring samples
    double energy = 0;  // the sum of the squared samples about their mean
};

constexpr auto N = static_cast<int32_t>(VOICE_FRAME);

// A frame's samples and what both a line's frames and the pauses' are measured by: the sum
// of its samples, of their squares and of the squares of the steps between neighbours.
// Whole numbers throughout, in loops that the compiler runs many samples at a time.
struct FrameSums {
    int32_t values[VOICE_FRAME];
    int32_t sum = 0;
    int32_t square = 0;
    int32_t change = 0;
    double energy() const { return square - static_cast<double>(sum) * sum / N; }  // about the mean
};

FrameSums frame_sums(const unsigned char* frame) {
    FrameSums sums;
    for (size_t i = 0; i < VOICE_FRAME; ++i) {
        sums.values[i] = static_cast<signed char>(frame[i]);
        sums.sum += sums.values[i];
        sums.square += sums.values[i] * sums.values[i];
    }
    for (size_t i = 1; i < VOICE_FRAME; ++i) {
        sums.change += (sums.values[i] - sums.values[i - 1]) * (sums.values[i] - sums.values[i - 1]);
    }
    return sums;
}

FrameVoice frame_voice(const unsigned char* frame, double noise_energy) {
    const FrameSums sums = frame_sums(frame);
    const int32_t* values = sums.values;
    const int32_t sum = sums.sum;
    int32_t spread = 0;  // N times the magnitudes about the mean
    for (size_t i = 0; i < VOICE_FRAME; ++i) spread += std::abs(N * values[i] - sum);
    FrameVoice voice;
    voice.change = sums.change;
    voice.energy = sums.energy();
    if (spread < QUIETEST_VOICE * N * N || voice.energy < VOICE_OVER_NOISE * noise_energy * N) return voice;

    // Products of 16-bit samples summed in 32 bits.
    int16_t half[HALF_FRAME];
    const int twice_mean = static_cast<int>(std::lround(2.0 * sum / N));
    for (size_t i = 0; i < HALF_FRAME; ++i)
        half[i] = static_cast<int16_t>(values[2 * i] + values[2 * i + 1] - twice_mean);
    int32_t head_energy = 0;
    for (size_t i = 0; i < CORRELATED; ++i) head_energy += half[i] * half[i];
    // The energy of the stretch at each lag, and its product with the head.
    float lag_energies[LONGEST_LAG + 1] = {};
    float products[LONGEST_LAG + 1] = {};
    int32_t lag_energy = 0;
    for (size_t i = SHORTEST_LAG - 1; i < SHORTEST_LAG - 1 + CORRELATED; ++i) lag_energy += half[i] * half[i];
    for (size_t lag = SHORTEST_LAG - 1; lag <= LONGEST_LAG; ++lag) {
        if (lag >= SHORTEST_LAG) {
            lag_energy += half[lag + CORRELATED - 1] * half[lag + CORRELATED - 1] - half[lag - 1] * half[lag - 1];
        }
        lag_energies[lag] = static_cast<float>(lag_energy);
    }
    // Four lags at a time, so that their sums run side by side.
    int16_t padded[HALF_FRAME + 4] = {};
    std::copy_n(half, HALF_FRAME, padded);
    for (size_t lag = SHORTEST_LAG - 1; lag <= LONGEST_LAG; lag += 4) {
        int32_t sums[4] = {};
        for (size_t i = 0; i < CORRELATED; ++i) {
            for (size_t k = 0; k < 4; ++k) sums[k] += padded[i] * padded[i + lag + k];
        }
        for (size_t k = 0; k < 4 && lag + k <= LONGEST_LAG; ++k) products[lag + k] = static_cast<float>(sums[k]);
    }
    // The correlation at each lag squared, its sign kept: in the same order as the
    // correlation, without a root at every lag.
    float squared[LONGEST_LAG + 1] = {};
    const auto head = static_cast<float>(head_energy);
    for (size_t lag = SHORTEST_LAG - 1; lag <= LONGEST_LAG; ++lag) {
        // One added below: a stretch of silence, which has no product either, is no division by zero.
        squared[lag] = products[lag] * std::fabs(products[lag]) / (head * lag_energies[lag] + 1);
    }
    float best = -1;
    for (size_t lag = SHORTEST_LAG; lag <= LONGEST_LAG; ++lag) best = std::max(best, squared[lag]);
    if (best < VOICED_CORRELATION * VOICED_CORRELATION) return voice;
    // The shortest lag at a peak of the correlation, not at the range's ends, that does nearly as well.
    const double nearly = NEARLY_AS_WELL * NEARLY_AS_WELL * best;
    for (size_t lag = SHORTEST_LAG; lag < LONGEST_LAG; ++lag) {
        if (squared[lag] < nearly || squared[lag] <= squared[lag - 1] || squared[lag] < squared[lag + 1]) continue;
        // The peak's top between the lags, from the parabola through it and its neighbours.
        const auto correlation = [&](size_t at) {
            return std::copysign(std::sqrt(std::fabs(squared[at])), squared[at]);
        };
        const double left = correlation(lag - 1);
        const double here = correlation(lag);
        const double right = correlation(lag + 1);
        const double bend = left - 2 * here + right;
        const double shift = bend < 0 ? 0.5 * (left - right) / bend : 0;
        voice.period = 2 * (static_cast<double>(lag) + std::clamp(shift, -0.5, 0.5));
        break;
    }
    return voice;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

std::vector<uint64_t> voice_frame_starts(uint64_t start, uint64_t length) {
    std::vector<uint64_t> starts;
    if (length < VOICE_FRAME) return starts;
    // Overlapping by half where the line is short, so that a short line still has a few.
    const uint64_t count = std::min<uint64_t>(MOST_VOICE_FRAMES, 2 * length / VOICE_FRAME - 1);
    const uint64_t room = length - VOICE_FRAME;
    for (uint64_t k = 0; k < count; ++k) starts.push_back(start + room * (2 * k + 1) / (2 * count));
    return starts;
}

PauseNoise frame_noise(const unsigned char* frame) {
    const FrameSums sums = frame_sums(frame);
    PauseNoise noise;
    noise.energy = sums.energy() / VOICE_FRAME;
    noise.change = static_cast<double>(sums.change) / (VOICE_FRAME - 1);
    return noise;
}

PauseNoise usual_noise(const std::vector<PauseNoise>& frames) {
    if (frames.empty()) return {};
    std::vector<double> energies;
    std::vector<double> changes;
    for (const PauseNoise& frame : frames) {
        energies.push_back(frame.energy);
        changes.push_back(frame.change);
    }
    return {median(energies), median(changes)};
}

LineVoice line_voice(const unsigned char* frames, size_t count, const PauseNoise& noise) {
    std::vector<double> log_pitches;
    LineVoice line;
    for (size_t k = 0; k < count; ++k) {
        const FrameVoice voice = frame_voice(frames + k * VOICE_FRAME, noise.energy);
        if (voice.period == 0) continue;
        log_pitches.push_back(-std::log2(voice.period));
        line.change += voice.change;
        line.energy += voice.energy;
    }
    line.voiced_frames = log_pitches.size();
    if (line.voiced_frames >= FEWEST_VOICED_FRAMES && line.energy > 0) line.pitch = std::exp2(median(log_pitches));
    return line;
}

double brightness(const LineVoice& line, const PauseNoise& noise) {
    // What the noise adds, taken out: a quiet voice's changes are mostly the noise's.
    const auto frames = static_cast<double>(line.voiced_frames);
    const double change = std::max(0.0, line.change - frames * (VOICE_FRAME - 1) * noise.change);
    const double energy = line.energy - frames * VOICE_FRAME * noise.energy;
    if (energy <= 0) return 0;
    // A sine of f cycles a sample changes by 2 - 2 cos(2 pi f) of its energy from one sample to the next.
    const double ratio = std::min(change / energy, 4.0);
    return std::acos(1 - ratio / 2) / (2 * std::numbers::pi);
}

std::vector<bool> half_speed_marks(const std::vector<LineVoice>& lines, const PauseNoise& noise) {
    std::vector<bool> marks(lines.size(), false);
    std::vector<double> pitches;
    for (const LineVoice& line : lines) {
        if (line.pitch > 0) pitches.push_back(std::log2(line.pitch));
    }
    if (pitches.size() < FEWEST_VOICED_LINES) return marks;
    const double usual_pitch = median(pitches);
    const auto is_low = [&](const LineVoice& line) {
        return line.pitch > 0 && std::log2(line.pitch) <= usual_pitch - PITCH_DROP;
    };
    // The lines half an octave or more low, and the brightness of theirs and of the others'
    // (of those lines whose voice stands clear of the noise).
    std::vector<double> others;
    std::vector<double> others_pitch;
    double low_brightness = 0;
    size_t low_count = 0;
    size_t low_bright_count = 0;
    for (const LineVoice& line : lines) {
        if (line.pitch <= 0) continue;
        const double bright = brightness(line, noise);
        if (is_low(line)) {
            ++low_count;
            if (bright > 0) {
                low_brightness += std::log2(bright);
                ++low_bright_count;
            }
        } else {
            if (bright > 0) others.push_back(std::log2(bright));
            others_pitch.push_back(std::log2(line.pitch));
        }
    }
    if (low_count < FEWEST_LOW_LINES || low_bright_count == 0 || others.empty()) return marks;
    // One voice, some of its lines transposed down: nothing far above the speaker's own
    // voice, the lines not low, and the low lines' spectrum pressed down with them.
    const double voice_pitch = median(others_pitch);
    const auto far_above = std::count_if(others_pitch.begin(), others_pitch.end(),
                                         [&](double pitch) { return pitch >= voice_pitch + ANOTHER_VOICE_ABOVE; });
    if (static_cast<size_t>(far_above) >= ANOTHER_VOICE_LINES) return marks;
    if (low_brightness / static_cast<double>(low_bright_count) > median(others) - BRIGHTNESS_DROP) return marks;
    for (size_t i = 0; i < lines.size(); ++i) marks[i] = is_low(lines[i]);
    return marks;
}
