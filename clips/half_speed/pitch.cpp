// The pitch: takes a line's frames and the noise, gives each frame's pitch period (0 where it
// is unvoiced) and the line's pitch, the median of its voiced frames'.

#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "clips/half_speed/shared.h"
#include "platform/portable_math.h"

namespace {

// The pitch is sought on the frame taken down to half its rate (pairs of samples added),
// which keeps the voice's periods and halves the work: lags of SHORTEST_LAG to LONGEST_LAG
// such samples (689 Hz down to 43 Hz at STAGE_SAMPLE_RATE), over a stretch of CORRELATED
// (23 ms).
constexpr size_t HALF_FRAME = VOICE_FRAME / 2;
constexpr size_t SHORTEST_LAG = 8;
constexpr size_t LONGEST_LAG = 128;
constexpr size_t CORRELATED = HALF_FRAME - LONGEST_LAG;

// A frame is voiced where some lag correlates this well; the pitch is then the shortest lag
// that correlates nearly as well as the best (a period of two or three cycles correlates as
// well as one).
constexpr double VOICED_CORRELATION = 0.7;
constexpr double NEARLY_AS_WELL = 0.9;
// A frame is dither, hum or a breath, and so unvoiced, where the mean magnitude of its samples
// about their mean is below QUIETEST_VOICE steps, or its variance is below VOICE_OVER_NOISE
// times the noise's: hum has a pitch of its own. A source recorded quietly has its voiced
// frames as far below its peak as a loud one: in a quiet source the first bound is
// QUIETEST_VOICE_SHARE of the source's peak where that is less (at 32 steps and above it is
// 2), never below LEAST_QUIETEST_VOICE. (The second bound stays: taken down with the source's
// peak as well, it marked lines of other speakers among a source's own at -18 dB, and a few
// low lines at -24 dB of a source whose other lines the finder had lost.) Noise spread evenly
// over the frequencies, as dither is, has no pitch to lend a frame, only a lower correlation:
// in a quiet source, for that share of the noise's variance the second bound is
// VOICE_OVER_EVEN_NOISE, so that a quiet line over dither is read nearer as one over digital
// silence (at 8, lines of other speakers were marked at -18 dB in sources whose other lines
// the finder had lost). A loud source's voice stands far clear of dither, and is judged as before.
constexpr double QUIETEST_VOICE = 2.0;
constexpr double QUIETEST_VOICE_SHARE = 1.0 / 16;
constexpr double LEAST_QUIETEST_VOICE = 1.0;
constexpr double VOICE_OVER_NOISE = 16;
constexpr double VOICE_OVER_EVEN_NOISE = 10;
// A line with fewer voiced frames has no pitch: one frame may be a click's or a creak's.
constexpr size_t FEWEST_PITCHED_FRAMES = 2;

// The frame's pitch period in samples, 0 where it is unvoiced: built twice below.
[[gnu::always_inline]] inline double period(const unsigned char* frame, const VoiceGate& gate) {
    const FrameSums sums = frame_sums(frame);
    const int32_t* values = sums.values;
    const int32_t sum = sums.sum;
    // FRAME_SAMPLES times the sum of the magnitudes about the mean: FRAME_SAMPLES squared
    // times the mean absolute deviation.
    int32_t deviations = 0;
    for (size_t i = 0; i < VOICE_FRAME; ++i) deviations += std::abs(FRAME_SAMPLES * values[i] - sum);
    if (deviations < gate.mean_magnitude * FRAME_SAMPLES * FRAME_SAMPLES ||
        sums.squared_deviations() < gate.variance * FRAME_SAMPLES) {
        return 0;
    }

    // Products of 16-bit samples summed in 32 bits; the pairs added from the frame's bytes,
    // which the compiler takes many at a time.
    int16_t half[HALF_FRAME];
    const int twice_mean = static_cast<int>(std::lround(2.0 * sum / FRAME_SAMPLES));
    for (size_t i = 0; i < HALF_FRAME; ++i) {
        half[i] = static_cast<int16_t>(static_cast<signed char>(frame[2 * i]) +
                                       static_cast<signed char>(frame[2 * i + 1]) - twice_mean);
    }
    int32_t head_squares = 0;
    for (size_t i = 0; i < CORRELATED; ++i) head_squares += half[i] * half[i];
    // The sum of the squares of the stretch at each lag, and its product with the head. Each
    // lag's sum is the last one's with a square gained and one lost; their differences are
    // worked out first, side by side, so that the running sum is one addition a lag.
    int32_t squares = 0;
    for (size_t i = SHORTEST_LAG - 1; i < SHORTEST_LAG - 1 + CORRELATED; ++i) squares += half[i] * half[i];
    int32_t changes[LONGEST_LAG + 1];
    for (size_t lag = SHORTEST_LAG; lag <= LONGEST_LAG; ++lag) {
        changes[lag] = half[lag + CORRELATED - 1] * half[lag + CORRELATED - 1] - half[lag - 1] * half[lag - 1];
    }
    int32_t lag_squares[LONGEST_LAG + 1];
    float products[LONGEST_LAG + 1];
    lag_squares[SHORTEST_LAG - 1] = squares;
    for (size_t lag = SHORTEST_LAG; lag <= LONGEST_LAG; ++lag) {
        squares += changes[lag];
        lag_squares[lag] = squares;
    }
    // Four lags at a time, so that their sums run side by side.
    int16_t padded[HALF_FRAME + 4] = {};
    std::copy_n(half, HALF_FRAME, padded);
    for (size_t lag = SHORTEST_LAG - 1; lag <= LONGEST_LAG; lag += 4) {
        int32_t lag_sums[4] = {};
        for (size_t i = 0; i < CORRELATED; ++i) {
            for (size_t k = 0; k < 4; ++k) lag_sums[k] += padded[i] * padded[i + lag + k];
        }
        for (size_t k = 0; k < 4 && lag + k <= LONGEST_LAG; ++k) products[lag + k] = static_cast<float>(lag_sums[k]);
    }
    // The normalised cross-correlation at each lag squared, its sign kept: in the same order as
    // the correlation, without a root at every lag.
    float squared[LONGEST_LAG + 1];
    const auto head = static_cast<float>(head_squares);
    for (size_t lag = SHORTEST_LAG - 1; lag <= LONGEST_LAG; ++lag) {
        // One added below: a stretch of silence, which has no product either, is no division by zero.
        squared[lag] = products[lag] * std::fabs(products[lag]) / (head * static_cast<float>(lag_squares[lag]) + 1);
    }
    // The best by the bits, which the vector unit compares side by side: those of the values
    // not below zero are as whole numbers in the values' order and above those of all the
    // values below zero, which can only be best where the frame is unvoiced anyway.
    int32_t best_bits = INT32_MIN;
    for (size_t lag = SHORTEST_LAG; lag <= LONGEST_LAG; ++lag) {
        best_bits = std::max(best_bits, std::bit_cast<int32_t>(squared[lag]));
    }
    const auto best = std::bit_cast<float>(best_bits);
    if (best < VOICED_CORRELATION * VOICED_CORRELATION) return 0;
    // The shortest lag at a peak of the correlation, not at the range's ends, that does nearly as well.
    const double nearly = NEARLY_AS_WELL * NEARLY_AS_WELL * best;
    for (size_t lag = SHORTEST_LAG; lag < LONGEST_LAG; ++lag) {
        if (squared[lag] < nearly || squared[lag] <= squared[lag - 1] || squared[lag] < squared[lag + 1]) continue;
        // The peak's top between the lags, from the parabola through it and its neighbours
        // (parabolic interpolation).
        const auto correlation = [&](size_t at) {
            return std::copysign(std::sqrt(std::fabs(squared[at])), squared[at]);
        };
        const double left = correlation(lag - 1);
        const double here = correlation(lag);
        const double right = correlation(lag + 1);
        const double bend = left - 2 * here + right;
        const double shift = bend < 0 ? 0.5 * (left - right) / bend : 0;
        return 2 * (static_cast<double>(lag) + std::clamp(shift, -0.5, 0.5));
    }
    return 0;
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] double wide_frame_period(const unsigned char* frame, const VoiceGate& gate) {
    return period(frame, gate);
}
#endif

}  // namespace

double baseline_frame_period(const unsigned char* frame, const VoiceGate& gate) { return period(frame, gate); }

double frame_period(const unsigned char* frame, const VoiceGate& gate) {
#if defined(__x86_64__)
    if (processor_has_avx2()) return wide_frame_period(frame, gate);
#endif
    return baseline_frame_period(frame, gate);
}

void add_frame_periods(const unsigned char* frames, size_t count, const PauseNoise& noise, FramePeriods& periods,
                       int source_peak) {
    const double peak = source_peak;
    const bool quiet = QUIETEST_VOICE_SHARE * peak < QUIETEST_VOICE;
    const double variance = quiet ? VOICE_OVER_NOISE * (noise.variance - noise.even_variance) +
                                        VOICE_OVER_EVEN_NOISE * noise.even_variance
                                  : VOICE_OVER_NOISE * noise.variance;
    const VoiceGate gate{std::max(LEAST_QUIETEST_VOICE, std::min(QUIETEST_VOICE, QUIETEST_VOICE_SHARE * peak)),
                         variance};
    for (size_t k = 0; k < count && periods.count < MOST_VOICE_FRAMES; ++k) {
        periods.periods[periods.count++] = frame_period(frames + k * VOICE_FRAME, gate);
    }
}

LineVoice line_pitch(const FramePeriods& periods) {
    std::vector<double> log_pitches;
    LineVoice line;
    for (size_t k = 0; k < periods.count; ++k) {
        if (periods.periods[k] == 0) continue;
        log_pitches.push_back(-portable_log2(periods.periods[k]));
        line.voiced |= uint32_t{1} << k;
    }
    if (log_pitches.size() >= FEWEST_PITCHED_FRAMES) line.pitch = portable_exp2(median(log_pitches));
    return line;
}

bool needs_frames_between(const FramePeriods& periods) {
    const auto end = periods.periods.begin() + static_cast<std::ptrdiff_t>(periods.count);
    const auto voiced = std::count_if(periods.periods.begin(), end, [](double period) { return period != 0; });
    return periods.count == FIRST_VOICE_FRAMES && static_cast<size_t>(voiced) < STEADY_VOICED_FRAMES;
}
