#pragma once

// The questions that the noise's levels and the lines both ask of a window of the summary:
// its peak from the resting level, the mean magnitude its energy code stands for, its
// neighbours, and whether it is sharp, quiet or voice. Inline: they are asked of nearly every
// window, and most are answered at once.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "clips/detector.h"
#include "platform/portable_math.h"

// The mean magnitude that each energy code stands for, in steps (0 for code 0, no deviation).
inline const std::array<double, 256> MEAN_MAGNITUDES = [] {
    std::array<double, 256> table{};
    for (int code = 1; code < 256; ++code) {
        table[static_cast<size_t>(code)] =
            portable_exp2(static_cast<double>(code - ENERGY_CODE_OF_ONE_STEP) / ENERGY_CODES_PER_OCTAVE);
    }
    return table;
}();

inline double mean_magnitude(int energy) { return MEAN_MAGNITUDES[static_cast<size_t>(energy)]; }

// A signed sample as offset binary, the byte with its top bit flipped: -128 is 0, 0 is 128.
inline uint8_t offset_binary(unsigned char byte) { return static_cast<uint8_t>(byte ^ 0x80); }

// Where the eighths of an octave begin in a double's mantissa: (2^(k/8) - 1) * 2^52.
inline constexpr uint64_t EIGHTH_OCTAVE_MANTISSAS[] = {0x172b83c7d517b, 0x306fe0a31b715, 0x4bfdad5362a27,
                                                       0x6a09e667f3bcd, 0x8ace5422aa0db, 0xae89f995ad3ad,
                                                       0xd5818dcfba487};

// The energy code of a mean magnitude.
constexpr uint8_t code_of_mean(double mean) {
    if (mean <= 0) return 0;
    // floor(8 log2(mean)) from the double's exponent and mantissa, without a logarithm per
    // window: the eighths of an octave begin at mantissas of 2^(k/8).
    const auto bits = std::bit_cast<uint64_t>(mean);
    const int exponent = static_cast<int>(bits >> 52) - 1023;
    const uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    int eighths = ENERGY_CODES_PER_OCTAVE * exponent;
    for (const uint64_t start : EIGHTH_OCTAVE_MANTISSAS) eighths += mantissa >= start ? 1 : 0;
    return static_cast<uint8_t>(std::clamp(eighths + ENERGY_CODE_OF_ONE_STEP, 0, 255));
}

// A click's loudest window peaks this many times further from rest than its mean magnitude
// (or than one step, in a faint window): recorded noise and speech stay within about four.
inline constexpr double CLICK_CREST = 5.0;

// Sharp: a peak more than CLICK_CREST times further from rest than the mean magnitude of the
// loudest window with it (or than one step, in a faint window), as a click's is.
inline bool is_sharp(double peak, int loudest_energy) {
    return peak > CLICK_CREST * std::max(1.0, mean_magnitude(loudest_energy));
}

// The peak of a window measured from the resting level, in whole steps.
inline int window_peak(const WindowSummary& summary, const NoiseLevels& levels, size_t window) {
    // The low sample lies at or below the high one, so one of the two distances is the larger.
    return std::max(2 * summary.highs[window] - levels.resting_twice, levels.resting_twice - 2 * summary.lows[window]) /
           2;
}

// The window's neighbours, each the window itself where it is missing at an end of the source.
struct Neighbourhood {
    size_t before = 0;
    size_t after = 0;
};

inline Neighbourhood neighbourhood_of(const WindowSummary& summary, size_t window) {
    return {window > 0 ? window - 1 : window, window + 1 < summary.energies.size() ? window + 1 : window};
}

// The mean magnitudes of the window and its neighbours, added up: three times the mean over three windows.
inline double magnitudes_over_three(const WindowSummary& summary, size_t window) {
    const Neighbourhood near = neighbourhood_of(summary, window);
    return mean_magnitude(summary.energies[near.before]) + mean_magnitude(summary.energies[window]) +
           mean_magnitude(summary.energies[near.after]);
}

// A third of the loudest of three windows alone reaches a code this many codes below it
// (2^(13/8) is more than 3).
inline constexpr int CODES_LOUDEST_ALONE_REACHES = 13;

// Whether the energy over the window and its neighbours reaches the code: compared as mean
// magnitudes, which is quicker than coding the mean.
inline bool reaches_over_three(const WindowSummary& summary, size_t window, int code) {
    if (code <= 0) return true;
    if (code > 255) return false;
    const Neighbourhood near = neighbourhood_of(summary, window);
    const std::vector<uint8_t>& energies = summary.energies;
    const int loudest = std::max({energies[near.before], energies[window], energies[near.after]});
    if (loudest < code) return false;
    if (loudest >= code + CODES_LOUDEST_ALONE_REACHES) return true;
    return magnitudes_over_three(summary, window) >= 3 * mean_magnitude(code);
}

// A low window, a hum or a rumble: its change lies this many codes (6 dB) or more below its
// energy. Hiss and dither change from sample to sample as much as their energy says, or more.
inline constexpr int LOW_TONE_CODES = 8;

// A window's change, over a low room tone: from the stretch read last, or read from the source.
inline uint8_t change_of(const WindowSummary& summary, size_t window) {
    const ChangeStretch& stretch = summary.change_stretch;
    const size_t at = window - stretch.first_window;  // wraps past the codes for a window before them
    return at < stretch.codes.size() && stretch.codes[at] != CHANGE_NOT_READ ? stretch.codes[at]
                                                                             : read_change(summary, window);
}

inline bool is_low_window(const WindowSummary& summary, size_t window) {
    return change_of(summary, window) + LOW_TONE_CODES <= summary.energies[window];
}

// Whether the window's change verdicts were made for these levels.
inline bool verdicts_answer(const WindowSummary& summary, const NoiseLevels& levels) {
    const ChangeVerdicts& verdicts = summary.change_verdicts;
    return !verdicts.bits.empty() && verdicts.levels[0] == levels.change_quiet &&
           verdicts.levels[1] == levels.change_voice && verdicts.levels[2] == levels.energy_quiet_low &&
           verdicts.levels[3] == levels.energy_voice_low;
}

// The verdict of the window's: 0 whether its change leaves it quiet, 1 whether it makes it voice.
inline bool change_verdict(const WindowSummary& summary, size_t window, int verdict) {
    return (summary.change_verdicts.bits[window / 4] >> (2 * (window % 4) + verdict)) & 1;
}

// Over a low room tone, no change from sample to sample beyond the tone's (nor, where part of
// the noise is low, the energy of a low window beyond the low windows').
inline bool is_quiet_by_change(const WindowSummary& summary, const NoiseLevels& levels, size_t window) {
    const bool by_change = levels.change_quiet <= 255;
    const bool by_low = summary.energies[window] > levels.energy_quiet_low;
    if (!by_change && !by_low) return true;
    if (verdicts_answer(summary, levels)) return change_verdict(summary, window, 0);
    return (!by_change || change_of(summary, window) <= levels.change_quiet) &&
           (!by_low || !is_low_window(summary, window));
}

// Noise: the energy at the floor and no sample further from rest than the noise reaches (nor,
// over a low room tone, a change from sample to sample beyond the tone's).
inline bool is_quiet(const WindowSummary& summary, const NoiseLevels& levels, size_t window) {
    return summary.energies[window] <= levels.energy_quiet && window_peak(summary, levels, window) <= levels.peak_quiet &&
           is_quiet_by_change(summary, levels, window);
}

// Voice by its change alone, over a low room tone, or as a low window by its energy against
// the noise's low windows alone (where the changes are kept).
inline bool is_voice_by_change(const WindowSummary& summary, const NoiseLevels& levels, size_t window) {
    const bool by_change = levels.change_voice <= 255;
    const bool by_low = summary.energies[window] >= levels.energy_voice_low;
    if (!by_change && !by_low) return false;
    if (verdicts_answer(summary, levels)) return change_verdict(summary, window, 1);
    return (by_change && change_of(summary, window) >= levels.change_voice) ||
           (by_low && is_low_window(summary, window));
}

// Voice by its peak beyond the noise's reach alone, over mains hum in a quiet source, whose
// energy swings with its phase: asked of few windows elsewhere, and kept out of the loops.
[[gnu::noinline]] inline bool is_voice_by_peak_alone(const WindowSummary& summary, const NoiseLevels& levels,
                                                     size_t window) {
    return window_peak(summary, levels, window) >= levels.peak_voice;
}

// Voice by its own energy and peak (over ±1 dither in a quiet source, by its peak where its
// energy rises above quiet; over mains hum, by its peak alone), or by its energy over three
// windows with a lower peak, or over a low room tone by its change from sample to sample.
// Always inlined: it is asked of every window, and most are answered by their energy alone.
[[gnu::always_inline]] inline bool is_voice(const WindowSummary& summary, const NoiseLevels& levels, size_t window) {
    const int energy = summary.energies[window];
    if (energy < levels.energy_voice && energy <= levels.energy_quiet) {
        return is_voice_by_change(summary, levels, window) ||
               (energy >= levels.energy_voice_by_peak && is_voice_by_peak_alone(summary, levels, window));
    }
    const int peak = window_peak(summary, levels, window);
    return (energy >= levels.energy_voice_by_peak && peak >= levels.peak_voice) ||
           (peak >= levels.peak_voice_over_three &&
            reaches_over_three(summary, window, levels.energy_voice_over_three)) ||
           is_voice_by_change(summary, levels, window);
}

// A click lasts at most this many windows (20 ms): one or two samples of wide range, which
// may straddle two windows. Recorded room tone may hold one every few tenths of a second.
inline constexpr size_t CLICK_WINDOWS = 2;

// A line's edge is sought out to the first quiet run this long (100 ms), and a click at its end
// parted from the voice by one is no part of it: a faint onset or tail may lie apart from the
// voice by a shorter silence.
inline constexpr size_t EDGE_QUIET_WINDOWS = 10;

// A short run: at most CLICK_WINDOWS windows that are not quiet, from window on, with a quiet
// window after them; its loudest peak and energy. Length 0 where there is none.
struct ShortRun {
    size_t length = 0;
    int peak = 0;
    int energy = 0;
};

inline ShortRun short_run(const WindowSummary& summary, const NoiseLevels& levels, size_t window) {
    const size_t windows = summary.energies.size();
    ShortRun run;
    for (; window + run.length < windows && !is_quiet(summary, levels, window + run.length); ++run.length) {
        if (run.length == CLICK_WINDOWS) return {};
        run.peak = std::max(run.peak, window_peak(summary, levels, window + run.length));
        run.energy = std::max(run.energy, static_cast<int>(summary.energies[window + run.length]));
    }
    if (window + run.length == windows) return {};
    return run;
}
