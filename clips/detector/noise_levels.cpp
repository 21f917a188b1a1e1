// The noise's levels: takes the window summary and the threshold, gives the levels that tell
// noise from voice. In the order they are read: the noise's common energy, its lone clicks,
// its pauses (long runs of lulls), then from the pauses' windows its floor in energy, its
// resting level, its peaks and its own clicks and short bursts. Where the pauses are few, the
// levels are read again from the stretches far from the voice that the first levels find.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "clips/detector.h"
#include "clips/detector/window_predicates.h"
#include "platform/portable_math.h"

namespace {

// Histograms: of energy codes; of peaks and half ranges in steps (0 to LARGEST_PEAK); of the
// middles of windows' ranges, doubled (low plus high, 0 to 510).
constexpr int LARGEST_PEAK = 128;
using EnergyHistogram = std::array<uint64_t, 256>;
using PeakHistogram = std::array<uint64_t, LARGEST_PEAK + 1>;
using MiddleHistogram = std::array<uint64_t, 511>;

// A peak's place in a histogram of peaks: those beyond a sample's largest magnitude, which a
// resting level off the middle gives, share the top place.
size_t peak_bin(int peak) { return static_cast<size_t>(std::min(LARGEST_PEAK, peak)); }

// The code at the given share of the histogram's counts, from the lowest code up.
template <size_t N>
int code_at_share(const std::array<uint64_t, N>& histogram, uint64_t total, double share, int from = 0) {
    const auto rank = static_cast<uint64_t>(std::ceil(share * static_cast<double>(total)));
    uint64_t counted = 0;
    int code = from;
    while (code + 1 < static_cast<int>(N) && counted + histogram[static_cast<size_t>(code)] < rank) {
        counted += histogram[static_cast<size_t>(code)];
        ++code;
    }
    return code;
}

// The median code: that at half of the counts.
template <size_t N>
int median_code(const std::array<uint64_t, N>& histogram, uint64_t total) {
    return code_at_share(histogram, total, 0.5);
}

// Adds the values (each below N) to the histogram. They are counted in four partial
// histograms in turn, so that no count waits on the one before.
template <size_t N>
void count_values(std::array<uint64_t, N>& histogram, const uint8_t* values, size_t count) {
    std::array<std::array<uint64_t, N>, 4> parts{};
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        ++parts[0][values[i]];
        ++parts[1][values[i + 1]];
        ++parts[2][values[i + 2]];
        ++parts[3][values[i + 3]];
    }
    for (; i < count; ++i) ++parts[0][values[i]];
    for (size_t value = 0; value < N; ++value)
        histogram[value] += parts[0][value] + parts[1][value] + parts[2][value] + parts[3][value];
}

// Windows from first up to (not including) end.
struct WindowRange {
    size_t first = 0;
    size_t end = 0;
};

size_t windows_in(const std::vector<WindowRange>& stretches) {
    size_t count = 0;
    for (const WindowRange& stretch : stretches) count += stretch.end - stretch.first;
    return count;
}

// Windows are judged a block at a time, in plain loops over bytes that the compiler runs
// sixteen windows at a time; 4096 windows (12 KiB of summary) stay in the first-level cache.
constexpr size_t BLOCK_WINDOWS = 4096;

// The noise's common energy.

// The quietest tenth of the windows is noise, since pauses make up far more of a source than
// that: the noise's common energy is sought from there up.
constexpr double QUIETEST_SHARE = 0.10;

// How far above the quietest tenth's energy the common energy is sought, in codes (12 dB):
// the noise's windows lie near its quietest, the lines' far above.
constexpr int COMMON_SEARCH_CODES = 16;

// The noise's most common energy (or change, given the windows' changes): the mode, smoothed
// over three codes, of the quietest windows and a little above; 0 over digital silence.
// Windows of digital silence inside a source with a noise of its own (gaps an editor made)
// are not its noise and are left out.
int common_noise_code(EnergyHistogram histogram) {
    uint64_t total = 0;
    for (const uint64_t count : histogram) total += count;
    if (total == 0 || code_at_share(histogram, total, QUIETEST_SHARE) == 0) return 0;
    const uint64_t sounding = total - histogram[0];
    histogram[0] = 0;
    const int quietest = code_at_share(histogram, sounding, QUIETEST_SHARE, 1);
    int common = quietest;
    uint64_t most = 0;
    for (int code = 1; code <= std::min(254, quietest + COMMON_SEARCH_CODES); ++code) {  // code + 1 is a code
        const uint64_t around = histogram[static_cast<size_t>(code - 1)] + histogram[static_cast<size_t>(code)] +
                                histogram[static_cast<size_t>(code + 1)];
        if (around > most) {
            most = around;
            common = code;
        }
    }
    return common;
}

// The floor is never below a mean magnitude of half a step (an octave below one step), about
// the noise of rounding to 8 bits, so that over digital silence a stray step is not voice.
constexpr int LEAST_ENERGY_FLOOR = ENERGY_CODE_OF_ONE_STEP - ENERGY_CODES_PER_OCTAVE;

// Over digital silence, where a stray step is told from voice by its peak, the floor of a
// quiet source lies lower: LOUD_TO_FLOOR codes (24 dB) below the energy that its loudest
// windows reach (all but LOUD_SHARE of them), but never below a mean magnitude of an eighth
// of a step (three octaves below one step): the windows of a line that peaks at 3 steps have
// a mean magnitude of a quarter step or more. A source recorded at full level keeps its floor,
// and the faint background of its recordings is no voice.
constexpr int SILENT_ENERGY_FLOOR = ENERGY_CODE_OF_ONE_STEP - 3 * ENERGY_CODES_PER_OCTAVE;
constexpr int LOUD_TO_FLOOR = 4 * ENERGY_CODES_PER_OCTAVE;
constexpr double LOUD_SHARE = 0.99;

// The least floor over digital silence, from the source's loudest windows: below
// LEAST_ENERGY_FLOOR only in a quiet source.
int silent_floor(const WindowSummary& summary) {
    EnergyHistogram histogram{};
    count_values(histogram, summary.energies.data(), summary.energies.size());
    const int loud = code_at_share(histogram, summary.energies.size(), LOUD_SHARE);
    return std::clamp(loud - LOUD_TO_FLOOR, SILENT_ENERGY_FLOOR, LEAST_ENERGY_FLOOR);
}

bool is_quiet_source(const WindowSummary& summary) { return silent_floor(summary) < LEAST_ENERGY_FLOOR; }

// A window within this many codes (3 dB) of the noise's common energy is as loud as the
// noise: the top of a lull, and the floor where no window of noise is found.
constexpr int LULL_MARGIN = 4;

// The top of a lull's energy: 3 dB above the noise's common level, or above the least floor
// where that is higher: a faint room tone kept in 8 bits, samples of one step scattered more
// or less thickly, spreads its windows' energies far more widely than louder noise does.
int lull_top_of(int common) { return std::max(common, LEAST_ENERGY_FLOOR) + LULL_MARGIN; }

// A noise is a low room tone where its common change from sample to sample lies
// LOW_TONE_CODES or more below its common energy. Over a low tone, a lull's change stays
// within a lull's top above the common change too, and a window whose change rises the
// threshold above the tone's is voice, however loud the tone around it.

// The noise's common energy and change, and whether it is a low room tone.
struct CommonNoise {
    int energy = 0;
    int change = 0;
    bool low_tone = false;
};

int common_noise_energy(const WindowSummary& summary) {
    EnergyHistogram energies{};
    count_values(energies, summary.energies.data(), summary.energies.size());
    return common_noise_code(energies);
}

// The common energy, and where the changes are kept, the common change and whether the noise
// is a low tone by them.
CommonNoise common_noise(const WindowSummary& summary) {
    CommonNoise common{common_noise_energy(summary)};
    if (!summary.change_pass) return common;
    common.change = common_noise_code(summary.change_counts);
    common.low_tone = common.change + LOW_TONE_CODES <= common.energy;
    return common;
}

// The quietest stretch of this many windows (0.64 s), read again, shows the noise's change:
// it lies in a pause.
constexpr size_t NOISE_SAMPLE_WINDOWS = 64;

// The lone clicks.

// A lone click stands this many codes (6 dB) above the middle of the windows around it: a
// swell of room tone rises more slowly.
constexpr int LONE_CLICK_MARGIN = 8;

// The windows on either side of a lone click that it is measured against (20 ms): a click
// lasts at most two windows, and so the middle of five is the noise around it.
constexpr size_t LONE_CLICK_REACH = 2;

// A lone click of recorded room tone: a window or two that stand out of the windows around
// them in energy, beside a window no louder than a lull's top, and sharply, the peak far
// beyond the mean magnitude (the tone's own swells are broad). Measured before the resting
// level is known, on the window's range.
//
// The first test, which most windows fail: the window stands LONE_CLICK_MARGIN above its
// lower neighbour and the common level, and that neighbour lies no higher than a lull's top
// (the middle of the five lies at or above the lower neighbour wherever the window stands
// above it). In bytes, so that a block of windows is tested sixteen at a time.
uint8_t may_be_lone_click(uint8_t before, uint8_t energy, uint8_t after, uint8_t common, uint8_t lull_top) {
    const uint8_t lower = std::min(before, after);
    const auto least = static_cast<uint8_t>(std::max(common, lower) + LONE_CLICK_MARGIN);
    return (lower <= lull_top) & (energy >= least) & (least >= LONE_CLICK_MARGIN);  // the last: no wrap past 255
}

// The rest, for a window that passed the first test, LONE_CLICK_REACH or more windows from either end.
bool is_lone_click(const WindowSummary& summary, size_t window) {
    const int energy = summary.energies[window];
    // A click may straddle two windows: the sharpest of the window and its neighbours.
    const Neighbourhood near = neighbourhood_of(summary, window);
    int range = 0;
    int loudest = 0;
    for (const size_t in_reach : {near.before, window, near.after}) {
        range = std::max(range, summary.highs[in_reach] - summary.lows[in_reach]);
        loudest = std::max(loudest, static_cast<int>(summary.energies[in_reach]));
    }
    if (!is_sharp(range / 2.0, loudest)) return false;
    std::array<int, 2 * LONE_CLICK_REACH + 1> around{};
    for (size_t i = 0; i < around.size(); ++i) around[i] = summary.energies[window - LONE_CLICK_REACH + i];
    std::nth_element(around.begin(), around.begin() + LONE_CLICK_REACH, around.end());
    return energy >= around[LONE_CLICK_REACH] + LONE_CLICK_MARGIN;
}

// The lone clicks of the noise, in order. Few windows pass the first test of one, which is
// made for a block at a time before the rest is asked of those that pass it.
std::vector<size_t> lone_clicks_of(const WindowSummary& summary, int common) {
    const int lull_top = lull_top_of(common);
    std::vector<size_t> clicks;
    const size_t windows = summary.energies.size();
    if (windows < 2 * LONE_CLICK_REACH + 1) return clicks;
    const uint8_t* energies = summary.energies.data();
    const auto common_code = static_cast<uint8_t>(common);
    const auto top = static_cast<uint8_t>(std::min(lull_top, 255));
    std::array<uint8_t, BLOCK_WINDOWS> may_be{};
    for (size_t begin = LONE_CLICK_REACH; begin + LONE_CLICK_REACH < windows; begin += BLOCK_WINDOWS) {
        const size_t count = std::min(BLOCK_WINDOWS, windows - LONE_CLICK_REACH - begin);
        for (size_t i = 0; i < count; ++i) {
            const size_t window = begin + i;
            may_be[i] =
                may_be_lone_click(energies[window - 1], energies[window], energies[window + 1], common_code, top);
        }
        for (size_t i = 0; i < count; ++i) {
            if (may_be[i] && is_lone_click(summary, begin + i)) clicks.push_back(begin + i);
        }
    }
    return clicks;
}

// Whether windows are among the lone clicks found, asked for in order but for a step back:
// a walk along them, which need not be marked window by window.
struct ClickWalk {
    const std::vector<size_t>& clicks;  // in order
    size_t next = 0;                    // the first that may be asked for

    bool at(size_t window) {
        while (next < clicks.size() && clicks[next] + 1 < window) ++next;
        for (size_t i = next; i < clicks.size() && clicks[i] <= window; ++i) {
            if (clicks[i] == window) return true;
        }
        return false;
    }
};

// The pauses.

// A lull: at most LULL_MOST_HIGH of the windows within LULL_REACH on either side (90 ms in
// all) rise above a lull's top: room tone swells for a window or two, voice lasts longer.
constexpr size_t LULL_REACH = 4;
constexpr size_t LULL_MOST_HIGH = 2;

// Lulls in a run this long (0.4 s) are a pause's: a line's own gaps are shorter.
constexpr size_t PAUSE_RUN_WINDOWS = 40;

// But for this many windows (150 ms) at either end of the run, where a line's faint rim may lie.
constexpr size_t PAUSE_RIM_WINDOWS = 15;

// Over digital silence a lull is that silence, a few stray steps at most (a mean magnitude
// of 1/16 step or less, and 3 dB more).
constexpr int SILENT_LULL_TOP = LULL_MARGIN;

// The pauses: long runs of lulls, where few windows of a short neighbourhood rise above the
// noise's common level (each window judged by the middle of its energy and its neighbours',
// and none beside a lone click of the noise), without the windows at either end of a run,
// where a line's faint rim may lie. Recorded noise rises and falls from window to window; a
// lull tolerates that, voice does not fit in one.
// Over a low room tone, change_top is a lull's top in change (above 255 elsewhere).
std::vector<WindowRange> pauses_of(const WindowSummary& summary, int lull_top, int change_top,
                                   const std::vector<size_t>& lone_clicks) {
    const size_t windows = summary.energies.size();
    // A window is high where the middle of its energy and its neighbours' rises above a lull's
    // top (one window's swing of recorded noise, or a click, is none), or their change above
    // its top in change, and no lone click lies by it (nor are two windows of a click). Kept
    // for the block and LULL_REACH windows on either side of it; none lie beyond the source's ends.
    std::array<uint8_t, BLOCK_WINDOWS + 2 * LULL_REACH> high{};
    // Marks high the windows from first up to end whose code, the middle of theirs and their
    // neighbours', rises above top: codes[window - codes_first] is a window's code.
    const auto mark_high = [&](const uint8_t* codes, size_t codes_first, int top, size_t first, size_t end,
                               const auto& place) {
        const auto top_code = static_cast<uint8_t>(std::min(top, 255));
        const auto middle_of_three = [&](size_t before, size_t here, size_t after) {
            const uint8_t a = codes[before - codes_first];
            const uint8_t b = codes[here - codes_first];
            return std::max(std::min(a, b), std::min(std::max(a, b), codes[after - codes_first]));
        };
        for (size_t window = std::max<size_t>(first, 1); window < std::min(end, windows - 1); ++window) {
            high[place(window)] |= middle_of_three(window - 1, window, window + 1) > top_code;
        }
        if (first == 0) high[place(0)] |= middle_of_three(0, 0, windows > 1 ? 1 : 0) > top_code;
        if (end == windows && windows > 1) {
            high[place(windows - 1)] |= middle_of_three(windows - 2, windows - 1, windows - 1) > top_code;
        }
    };
    // The changes of the block's windows and LULL_REACH + 1 on either side, read in order.
    std::array<uint8_t, BLOCK_WINDOWS + 2 * LULL_REACH + 2> changes{};
    std::array<uint8_t, BLOCK_WINDOWS> lull{};
    std::vector<WindowRange> pauses;
    size_t run = 0;
    const auto end_run = [&](size_t window) {
        if (run >= PAUSE_RUN_WINDOWS) pauses.push_back({window - run + PAUSE_RIM_WINDOWS, window - PAUSE_RIM_WINDOWS});
        run = 0;
    };
    for (size_t begin = 0; begin < windows; begin += BLOCK_WINDOWS) {
        const size_t count = std::min(BLOCK_WINDOWS, windows - begin);
        // The window's place in high: windows from LULL_REACH before the block on.
        const auto place = [&](size_t window) { return window + LULL_REACH - begin; };
        const size_t first = begin >= LULL_REACH ? begin - LULL_REACH : 0;
        const size_t end = std::min(begin + count + LULL_REACH, windows);
        high.fill(0);
        mark_high(summary.energies.data(), 0, lull_top, first, end, place);
        if (change_top <= 255) {
            const size_t changes_first = first > 0 ? first - 1 : 0;
            for (size_t window = changes_first; window < std::min(end + 1, windows); ++window)
                changes[window - changes_first] = change_of(summary, window);
            mark_high(changes.data(), changes_first, change_top, first, end, place);
        }
        for (auto click = std::lower_bound(lone_clicks.begin(), lone_clicks.end(), first > 0 ? first - 1 : 0);
             click != lone_clicks.end() && *click <= end; ++click) {
            for (size_t near = *click > 0 ? *click - 1 : 0; near <= *click + 1; ++near) {
                if (near >= first && near < end) high[place(near)] = 0;
            }
        }
        for (size_t i = 0; i < count; ++i) {
            uint8_t highs_near = 0;
            for (size_t k = 0; k <= 2 * LULL_REACH; ++k) highs_near = static_cast<uint8_t>(highs_near + high[i + k]);
            lull[i] = highs_near <= LULL_MOST_HIGH;
        }
        for (size_t i = 0; i < count; ++i) {
            if (lull[i]) {
                ++run;
            } else {
                end_run(begin + i);
            }
        }
    }
    end_run(windows);
    return pauses;
}

// The levels read from the noise's stretches: pauses, or where those are few, the stretches
// far from the voice.

// A window of a noise stretch this many codes above a lull's top (9 dB) is a click or a
// breath, not noise.
constexpr int STRETCH_OUTLIER_MARGIN = 12;

// Nor is a window whose half range reaches past this many times the stretches' median half
// range, and STRETCH_RANGE_SLACK steps more (the median of a faint noise may be 0 or 1 step).
constexpr int STRETCH_RANGE_OUTLIER = 8;
constexpr int STRETCH_RANGE_SLACK = 4;

// But in a quiet source where this share of the stretches' windows is at rest, the floor is
// digital silence, which never swells: no window of any range is its noise. Its lines' faint
// rims and gaps may lie in the pauses there, and would raise the noise's reach to their own.
// (In a loud source they are the faint background of its recordings, which is no voice.)
constexpr double SILENCE_SHARE = 0.9;

// So too over a floor of ±1 dither, where that share of them spans DITHER_RANGE steps, from
// a step below their middle to a step above (a window of the dither holds both; a faint low
// tone kept in 8 bits wanders between two or three steps more slowly): no window of a wider
// range is its noise, and a window that peaks as far as voice, which the dither never does,
// is voice wherever its energy rises above quiet. (Mains hum, read alike where that share of
// its runs' windows peaks at its reach, reaches beyond half of this.)
constexpr int DITHER_RANGE = 2;

// Half the window's range, in steps, rounded up.
int half_range(const WindowSummary& summary, size_t window) {
    return (summary.highs[window] - summary.lows[window] + 1) / 2;
}

// What of a noise stretch is noise: its windows within the highest energy code and half range.
struct NoiseBounds {
    int most_energy = 0;
    int most_half_range = LARGEST_PEAK;
    bool dither = false;  // a floor of ±1 dither in a quiet source
    bool held = false;    // a floor held within a reach of rest in a quiet source, as mains hum is
};

NoiseBounds noise_bounds(const WindowSummary& summary, int common, const std::vector<WindowRange>& stretches,
                         bool quiet_source) {
    PeakHistogram half_ranges{};
    uint64_t counted = 0;
    uint64_t dither_wide = 0;  // windows of the dither's range
    for (const WindowRange& stretch : stretches) {
        for (size_t window = stretch.first; window < stretch.end; ++window) {
            ++half_ranges[static_cast<size_t>(half_range(summary, window))];
            dither_wide += summary.highs[window] - summary.lows[window] == DITHER_RANGE;
            ++counted;
        }
    }
    NoiseBounds bounds;
    bounds.most_energy = lull_top_of(common) + STRETCH_OUTLIER_MARGIN;
    if (counted > 0) {
        const bool silence = quiet_source && code_at_share(half_ranges, counted, SILENCE_SHARE) == 0;
        bounds.dither = quiet_source && common > 0 &&
                        static_cast<double>(dither_wide) >= SILENCE_SHARE * static_cast<double>(counted);
        bounds.most_half_range = silence ? 0
                                 : bounds.dither
                                     ? DITHER_RANGE / 2
                                     : STRETCH_RANGE_OUTLIER * median_code(half_ranges, counted) + STRETCH_RANGE_SLACK;
    }
    return bounds;
}

// The runs of at least PAUSE_RUN_WINDOWS windows that are still (held(window)), without
// PAUSE_RIM_WINDOWS at either end.
template <typename Held>
std::vector<WindowRange> still_runs_of(const WindowSummary& summary, const Held& held) {
    std::vector<WindowRange> runs;
    const size_t windows = summary.energies.size();
    size_t first = 0;
    for (size_t window = 0; window <= windows; ++window) {
        if (window < windows && held(window)) continue;
        if (window - first >= PAUSE_RUN_WINDOWS)
            runs.push_back({first + PAUSE_RIM_WINDOWS, window - PAUSE_RIM_WINDOWS});
        first = window + 1;
    }
    return runs;
}

// Over ±1 dither, the pauses of a quiet source: the runs of windows of no wider range than the dither's.
std::vector<WindowRange> dither_runs_of(const WindowSummary& summary) {
    return still_runs_of(summary,
                         [&](size_t window) { return summary.highs[window] - summary.lows[window] <= DITHER_RANGE; });
}

// Over mains hum, the pauses of a quiet source: the runs of windows that peak no further from
// rest than the peak floor (the reach of the quietest tenth of the windows), taken where
// SILENCE_SHARE of their windows peak at exactly that reach and it lies beyond the dither's.
// A hum's crests, dithered, reach as far in every window (a window is half a period of 50 Hz
// or more, and holds a crest or a trough) and never further, so its windows stay within their
// reach for as long as the pause lasts; recorded noise swells past the peak of its quietest
// windows within a few, and a faint tone kept in 8 bits peaks at the dither's step. No pauses
// where the floor is held by no such reach.
struct HeldFloor {
    std::vector<WindowRange> pauses;
    int reach = 0;
};

HeldFloor held_floor_of(const WindowSummary& summary, const NoiseLevels& levels) {
    const int reach = levels.peak_floor;
    if (reach <= DITHER_RANGE / 2) return {};
    HeldFloor held{still_runs_of(summary, [&](size_t window) { return window_peak(summary, levels, window) <= reach; }),
                   reach};
    uint64_t at_reach = 0;
    uint64_t windows = 0;
    for (const WindowRange& pause : held.pauses) {
        for (size_t window = pause.first; window < pause.end; ++window) {
            at_reach += window_peak(summary, levels, window) == reach;
            ++windows;
        }
    }
    if (windows == 0 || static_cast<double>(at_reach) < SILENCE_SHARE * static_cast<double>(windows)) return {};
    return held;
}

bool within_bounds(const WindowSummary& summary, const NoiseBounds& bounds, size_t window) {
    return summary.energies[window] <= bounds.most_energy && half_range(summary, window) <= bounds.most_half_range;
}

// The energy floor is what this share of the noise's windows stays within: nearly all, but
// not the rare swell.
constexpr double FLOOR_ENERGY_SHARE = 0.99;

// The usual energy is what this share of them stays within: a faint rim of a line rises above it.
constexpr double USUAL_ENERGY_SHARE = 0.95;

// A window is quiet up to this many codes (about 1 dB) above the floor: the floor's own
// rounding to a code.
constexpr int QUIET_MARGIN = 1;

// The noise's low windows are judged alone where they and the rest each make up this share
// of its windows (and a loud tone's changes are read where they do in its sample).
constexpr double LEAST_PART_SHARE = 0.1;

// Over a loud tone that hisses and rumbles in turn, the low windows' floor is what this share
// of them stays within: its pauses hold the faint voiced rims of lines that it buries, whose
// windows are low too and lie above the tone's own rumble.
constexpr double CHANGING_TONE_LOW_SHARE = 0.9;

// Rounds up, but not where a value that should be whole lies a rounding error above it.
constexpr double ROUNDING_SLACK = 1e-9;

int rounded_up(double value) { return static_cast<int>(std::ceil(value - ROUNDING_SLACK)); }

// The energy code of the mean magnitude over a window and its neighbours.
int energy_over_three(const WindowSummary& summary, size_t window) {
    return code_of_mean(magnitudes_over_three(summary, window) / 3);
}

// The levels in energy and the resting level, from the stretches' windows that are noise: the
// floor, the energy that nearly all of them stay within; the floor over three windows, from
// the windows whose neighbours are noise too (a click raises the two beside it); the resting
// level, the middle of their ranges.
void read_energies(NoiseLevels& levels, const WindowSummary& summary, double threshold_db, const CommonNoise& noise,
                   const std::vector<size_t>& lone_clicks, const std::vector<WindowRange>& stretches,
                   const NoiseBounds& bounds) {
    const int common = noise.energy;
    const bool kept_changes = summary.change_pass;
    const size_t windows = summary.energies.size();
    EnergyHistogram energies{};
    EnergyHistogram energies_over_three{};
    EnergyHistogram changes{};
    EnergyHistogram low_energies{};  // of the low windows
    uint64_t low_windows = 0;
    MiddleHistogram middles{};
    uint64_t noise_windows = 0;
    uint64_t noise_windows_over_three = 0;
    // Windows asked for in order, each with the two beside it.
    ClickWalk lone{lone_clicks};
    const auto is_noise = [&](size_t window) { return within_bounds(summary, bounds, window) && !lone.at(window); };
    for (const WindowRange& stretch : stretches) {
        for (size_t window = stretch.first; window < stretch.end; ++window) {
            if (!is_noise(window)) continue;
            ++energies[summary.energies[window]];
            ++middles[summary.lows[window] + summary.highs[window]];
            ++noise_windows;
            if (window == 0 || window + 1 == windows || !is_noise(window - 1) || !is_noise(window + 1)) continue;
            ++energies_over_three[static_cast<size_t>(energy_over_three(summary, window))];
            ++noise_windows_over_three;
        }
    }
    // Over a low room tone, the noise windows' changes, read from the source in order, and
    // their low windows' energies.
    if (kept_changes) {
        ClickWalk lone_again{lone_clicks};
        for (const WindowRange& stretch : stretches) {
            for (size_t window = stretch.first; window < stretch.end; ++window) {
                if (!within_bounds(summary, bounds, window) || lone_again.at(window)) continue;
                if (noise.low_tone) ++changes[change_of(summary, window)];
                if (!is_low_window(summary, window)) continue;
                ++low_energies[summary.energies[window]];
                ++low_windows;
            }
        }
    }
    // Without noise windows, the floor is a lull's top over the common energy.
    const int reach =
        noise_windows > 0 ? code_at_share(energies, noise_windows, FLOOR_ENERGY_SHARE) : common + LULL_MARGIN;
    // Over digital silence no window of the noise has a range, and a window of voice must
    // peak at two steps or more (a stray step is none): its floor may lie lower.
    const int least_floor = bounds.most_half_range == 0 ? silent_floor(summary) : LEAST_ENERGY_FLOOR;
    levels.energy_floor = std::max({least_floor, common + 1, reach});
    levels.energy_usual =
        noise_windows > 0 ? code_at_share(energies, noise_windows, USUAL_ENERGY_SHARE) : levels.energy_floor;
    levels.energy_quiet = levels.energy_floor + QUIET_MARGIN;
    const int reach_over_three = noise_windows_over_three > 0
                                     ? code_at_share(energies_over_three, noise_windows_over_three, FLOOR_ENERGY_SHARE)
                                     : common + LULL_MARGIN;
    const int threshold_codes = std::max(1, rounded_up(threshold_db / DB_PER_ENERGY_CODE));
    levels.energy_voice = levels.energy_floor + threshold_codes;
    levels.energy_voice_by_peak = bounds.held ? 0 : bounds.dither ? levels.energy_quiet + 1 : levels.energy_voice;
    levels.energy_voice_over_three = std::max({least_floor, common + 1, reach_over_three}) + threshold_codes;
    // A low room tone changes from sample to sample far less than its energy says: there a
    // window whose change rises the threshold above the tone's is voice, however loud the
    // tone around it.
    const int change_floor = noise_windows > 0 ? code_at_share(changes, noise_windows, FLOOR_ENERGY_SHARE) : 0;
    if (noise.low_tone && noise_windows > 0 && change_floor + LOW_TONE_CODES <= levels.energy_floor) {
        levels.change_quiet = change_floor + QUIET_MARGIN;
        levels.change_voice = change_floor + threshold_codes;
    }
    // A noise part of whose windows are low and the rest hiss: a low window is judged by the
    // low windows of the noise alone, where they are quieter.
    const auto least_part = LEAST_PART_SHARE * static_cast<double>(noise_windows);
    if (low_windows > 0 && static_cast<double>(low_windows) >= least_part &&
        static_cast<double>(noise_windows - low_windows) >= least_part) {
        const double low_share = summary.changing_tone ? CHANGING_TONE_LOW_SHARE : USUAL_ENERGY_SHARE;
        const int low_floor = std::max(least_floor, code_at_share(low_energies, low_windows, low_share));
        if (low_floor + threshold_codes < levels.energy_voice) {
            levels.energy_quiet_low = low_floor + QUIET_MARGIN;
            levels.energy_voice_low = low_floor + threshold_codes;
        }
    }
    // Where there is no noise window, the resting level is the middle of all windows' ranges.
    if (noise_windows == 0) {
        for (size_t window = 0; window < windows; ++window) ++middles[summary.lows[window] + summary.highs[window]];
    }
    if (windows > 0) levels.resting_twice = median_code(middles, noise_windows > 0 ? noise_windows : windows);
}

// The peak floor is the peak that the quietest tenth of all windows stays within: the least
// the noise reaches, far below voice.
constexpr double PEAK_FLOOR_SHARE = 0.10;

// A quiet window peaks no higher than this share of the stretches' quiet windows do (nearly
// all: a quiet window's one sample may reach as far as the noise's), and this margin above.
constexpr double QUIET_PEAK_SHARE = 0.999;
constexpr double QUIET_PEAK_MARGIN_DB = 1.0;

// The noise's usual peak is the median of its quiet windows' peaks: voice over three windows
// need clear only that, not the noise's sharpest.
constexpr double USUAL_PEAK_SHARE = 0.5;

// The noise has clicks of its own where its stretches hold this many lone clicks (one or two
// could be a line's), and an edge takes no click that peaks no higher than this share of them.
constexpr uint64_t LEAST_NOISE_CLICKS = 3;
constexpr double NOISE_CLICK_SHARE = 0.9;

// The peaks: the floor from all windows, worked out a block at a time; then, from the
// stretches, the peaks of their quiet windows (a click is no part of the noise's reach), and
// those of the noise's own clicks, where it has them often: an edge takes none that peaks no
// higher than most of them. Needs the resting level.
void read_peaks(NoiseLevels& levels, const WindowSummary& summary, double threshold_db,
                const std::vector<size_t>& lone_clicks, const std::vector<WindowRange>& stretches,
                const NoiseBounds& bounds) {
    const size_t windows = summary.energies.size();
    PeakHistogram all_peaks{};
    std::array<uint8_t, BLOCK_WINDOWS> peaks{};
    for (size_t begin = 0; begin < windows; begin += BLOCK_WINDOWS) {
        const size_t count = std::min(BLOCK_WINDOWS, windows - begin);
        for (size_t i = 0; i < count; ++i)
            peaks[i] = static_cast<uint8_t>(peak_bin(window_peak(summary, levels, begin + i)));
        count_values(all_peaks, peaks.data(), count);
    }
    PeakHistogram quiet_peaks{};
    PeakHistogram click_peaks{};
    uint64_t quiet_windows = 0;
    uint64_t clicks = 0;
    ClickWalk lone{lone_clicks};
    for (const WindowRange& stretch : stretches) {
        for (size_t window = stretch.first; window < stretch.end; ++window) {
            const size_t peak = peak_bin(window_peak(summary, levels, window));
            if (lone.at(window)) {
                ++click_peaks[peak];
                ++clicks;
            } else if (within_bounds(summary, bounds, window) && summary.energies[window] <= levels.energy_quiet) {
                ++quiet_peaks[peak];
                ++quiet_windows;
            }
        }
    }
    if (clicks >= LEAST_NOISE_CLICKS) levels.click_peak = code_at_share(click_peaks, clicks, NOISE_CLICK_SHARE);
    levels.peak_floor = code_at_share(all_peaks, windows, PEAK_FLOOR_SHARE);
    const int noise_reach = quiet_windows > 0 ? code_at_share(quiet_peaks, quiet_windows, QUIET_PEAK_SHARE) : 0;
    levels.peak_quiet = static_cast<int>(
        std::floor(std::max(levels.peak_floor, noise_reach) * portable_exp10(QUIET_PEAK_MARGIN_DB / 20)));
    // Over digital silence voice is measured from the smallest step, so that one stray
    // step is not voice.
    const double least_floor = std::max(levels.peak_floor, 1);
    const double threshold_ratio = portable_exp10(threshold_db / 20);
    const int floor_voice = rounded_up(least_floor * threshold_ratio);
    // A floor held within its reach, as mains hum is, never passes it: a step beyond is voice.
    levels.peak_voice = bounds.held ? levels.peak_quiet + 1 : std::max(levels.peak_quiet + 1, floor_voice);
    // Over three windows the energy stands clear of the noise's swings, and so the peak need
    // only stand clear of the noise's usual peak, not of its sharpest.
    const int usual_peak = quiet_windows > 0 ? code_at_share(quiet_peaks, quiet_windows, USUAL_PEAK_SHARE) : 0;
    levels.peak_voice_over_three = std::min(
        levels.peak_voice, std::max({floor_voice, levels.peak_floor + 1, rounded_up(usual_peak * threshold_ratio)}));
}

// The noise has short bursts of its own where its stretches hold this many (one or two could
// be a line's), and a burst between quiet windows no louder than this share of them is pause.
constexpr uint64_t LEAST_NOISE_BURSTS = 3;
constexpr double NOISE_BURST_SHARE = 0.9;

// The peak that most of the noise's own short bursts stay within: each short run that quiet
// windows of a stretch lie on both sides of. 0 where there are few. Needs the levels of a
// quiet window.
int burst_peak_of(const WindowSummary& summary, const NoiseLevels& levels, const std::vector<WindowRange>& stretches) {
    PeakHistogram burst_peaks{};
    uint64_t bursts = 0;
    for (const WindowRange& stretch : stretches) {
        bool after_quiet = false;
        for (size_t window = stretch.first; window < stretch.end; ++window) {
            if (is_quiet(summary, levels, window)) {
                after_quiet = true;
                continue;
            }
            const ShortRun run = after_quiet ? short_run(summary, levels, window) : ShortRun{};
            after_quiet = false;
            if (run.length == 0 || window + run.length >= stretch.end) continue;
            ++burst_peaks[peak_bin(run.peak)];
            ++bursts;
            window += run.length - 1;  // the quiet window after it is judged next
        }
    }
    return bursts >= LEAST_NOISE_BURSTS ? code_at_share(burst_peaks, bursts, NOISE_BURST_SHARE) : 0;
}

// The noise's levels as read from its stretches, in three steps: energies and the resting
// level, then the peaks measured from that level, then the bursts that the quiet windows so
// found lie around.
NoiseLevels levels_of_noise(const WindowSummary& summary, double threshold_db, const CommonNoise& common,
                            const std::vector<size_t>& lone_clicks, const std::vector<WindowRange>& stretches,
                            bool quiet_source, int held_reach = 0) {
    NoiseBounds bounds = noise_bounds(summary, common.energy, stretches, quiet_source);
    if (held_reach > 0) {
        bounds.most_half_range = held_reach;
        bounds.held = true;
    }
    NoiseLevels levels;
    read_energies(levels, summary, threshold_db, common, lone_clicks, stretches, bounds);
    read_peaks(levels, summary, threshold_db, lone_clicks, stretches, bounds);
    make_change_verdicts(summary, levels);
    levels.burst_peak = burst_peak_of(summary, levels, stretches);
    return levels;
}

// The second reading.

// Pauses make up at least this share of a source of lines: where fewer are found, the noise
// swings more widely than a lull allows, and its levels are read again.
constexpr double LEAST_PAUSE_SHARE = 0.10;

// The stretches read again lie this many windows (300 ms) from the voice: a line's faint rims
// lie nearer.
constexpr size_t FAR_FROM_VOICE_WINDOWS = 30;

// The stretches that lie FAR_FROM_VOICE_WINDOWS or more from any run of voice windows longer
// than a click, by the levels given.
std::vector<WindowRange> far_from_voice(const WindowSummary& summary, const NoiseLevels& levels) {
    const size_t windows = summary.energies.size();
    std::vector<WindowRange> stretches;
    size_t far = 0;  // the first window far from the voice before it
    for (size_t window = 0; window < windows;) {
        size_t end = window;
        while (end < windows && is_voice(summary, levels, end)) ++end;
        if (end - window > CLICK_WINDOWS) {
            if (window > far + FAR_FROM_VOICE_WINDOWS) stretches.push_back({far, window - FAR_FROM_VOICE_WINDOWS});
            far = end + FAR_FROM_VOICE_WINDOWS;
        }
        window = end + 1;  // the window at end is no voice
    }
    if (far < windows) stretches.push_back({far, windows});
    return stretches;
}

}  // namespace

NoiseSample noise_sample(const WindowSummary& summary) {
    const auto windows = static_cast<size_t>(summary.sample_count / summary.window_size);  // whole windows
    if (windows < NOISE_SAMPLE_WINDOWS) return {};
    const int common = common_noise_energy(summary);
    if (common == 0) return {};
    // The quietest stretch: the least sum of energies.
    uint64_t sum = 0;
    for (size_t window = 0; window < NOISE_SAMPLE_WINDOWS; ++window) sum += summary.energies[window];
    uint64_t least = sum;
    size_t quietest = 0;
    for (size_t first = 1; first + NOISE_SAMPLE_WINDOWS <= windows; ++first) {
        sum += summary.energies[first + NOISE_SAMPLE_WINDOWS - 1];
        sum -= summary.energies[first - 1];
        if (sum < least) {
            least = sum;
            quietest = first;
        }
    }
    return {quietest, NOISE_SAMPLE_WINDOWS, common};
}

bool is_low_tone(const NoiseSample& sample, const std::vector<uint8_t>& sample_changes) {
    if (sample_changes.empty()) return false;
    std::vector<uint8_t> sorted = sample_changes;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    return sorted[sorted.size() / 2] + LOW_TONE_CODES <= sample.common_energy;
}

// A loud tone, whose changes are read where its sample holds low windows and others alike: a
// mean magnitude of two steps. Fainter tones read so lost lines that they keep without.
constexpr int LOUD_TONE_ENERGY = ENERGY_CODE_OF_ONE_STEP + ENERGY_CODES_PER_OCTAVE;

bool is_changing_tone(const WindowSummary& summary, const NoiseSample& sample,
                      const std::vector<uint8_t>& sample_changes) {
    if (sample.common_energy < LOUD_TONE_ENERGY || sample_changes.empty()) return false;
    size_t low = 0;
    for (size_t i = 0; i < sample_changes.size(); ++i)
        low += sample_changes[i] + LOW_TONE_CODES <= summary.energies[sample.first_window + i];
    const double least_part = LEAST_PART_SHARE * static_cast<double>(sample_changes.size());
    return static_cast<double>(low) >= least_part && static_cast<double>(sample_changes.size() - low) >= least_part;
}

NoiseLevels noise_levels(const WindowSummary& summary, double threshold_db) {
    CommonNoise common = common_noise(summary);
    const std::vector<size_t> lone_clicks = lone_clicks_of(summary, common.energy);
    const bool quiet_source = is_quiet_source(summary);
    const size_t windows = summary.energies.size();
    const auto enough = [&](const std::vector<WindowRange>& stretches) {
        return static_cast<double>(windows_in(stretches)) >= LEAST_PAUSE_SHARE * static_cast<double>(windows);
    };
    // Over a low tone a lull's change stays near the tone's too. But where that leaves few
    // pauses, or less than half of those that the energy alone finds (a faint tone kept in 8
    // bits, whose change is mostly its rounding, spreads its windows' changes widely), the
    // pauses are those of the energy, and the tone is read as any other noise.
    const auto pauses_by_lulls = [&] {
        std::vector<WindowRange> by_energy = pauses_of(summary, lull_top_of(common.energy), 256, lone_clicks);
        if (!common.low_tone) return by_energy;
        std::vector<WindowRange> by_change =
            pauses_of(summary, lull_top_of(common.energy), lull_top_of(common.change), lone_clicks);
        if (enough(by_change) && 2 * windows_in(by_change) >= windows_in(by_energy)) return by_change;
        common.low_tone = false;
        return by_energy;
    };
    std::vector<WindowRange> pauses = pauses_by_lulls();
    NoiseLevels levels = levels_of_noise(summary, threshold_db, common, lone_clicks, pauses, quiet_source);
    // A noise whose common windows are a low tone but whose louder ones hiss (a tone whose
    // sound changes as it goes) is read as any other noise.
    if (common.low_tone && levels.change_voice > 255) {
        common.low_tone = false;
        pauses = pauses_by_lulls();
        levels = levels_of_noise(summary, threshold_db, common, lone_clicks, pauses, quiet_source);
    }
    // Over digital silence the pauses of a quiet source are that silence: its lines' faint
    // stretches, which lie below a lull's top, are no pause there, and would raise the noise's
    // reach to theirs. (In a loud source they are the faint background of its recordings, which
    // is no voice; its pauses are read as before.)
    // Taken where nine in ten of their windows are at rest and they hold a tenth of the source,
    // or half the windows of the pauses first found (short pauses of silence leave little once
    // their rims are left out).
    if (common.energy == 0 && quiet_source) {
        std::vector<WindowRange> silent = pauses_of(summary, SILENT_LULL_TOP, 256, lone_clicks);
        if ((enough(silent) || 2 * windows_in(silent) >= windows_in(pauses)) && !silent.empty() &&
            noise_bounds(summary, 0, silent, quiet_source).most_half_range == 0) {
            pauses = std::move(silent);
            levels = levels_of_noise(summary, threshold_db, common, lone_clicks, pauses, quiet_source);
        }
    }
    // So too over ±1 dither: the pauses of a quiet source are runs of windows no wider than
    // the dither's, taken where they hold as many windows as the silence's must and their
    // noise is that dither.
    bool over_dither = false;
    if (common.energy > 0 && quiet_source) {
        std::vector<WindowRange> still = dither_runs_of(summary);
        if ((enough(still) || 2 * windows_in(still) >= windows_in(pauses)) && !still.empty() &&
            noise_bounds(summary, common.energy, still, quiet_source).dither) {
            pauses = std::move(still);
            levels = levels_of_noise(summary, threshold_db, common, lone_clicks, pauses, quiet_source);
            over_dither = true;
        }
    }
    // So too over mains hum, whose windows all peak as far from rest and none further: the
    // pauses are runs of windows within that reach, no window beyond it is noise, and a window
    // a step beyond it is voice at any energy (the hum's energy swings with its phase from
    // window to window by more than a quiet line adds to it). Taken however few: they are told
    // by their peaks, not their number (with pauses of 0.45 s, whose rims are left out, they
    // hold 6% of a source), and the noise is not read again far from the voice, where windows
    // beyond the hum's reach would be taken for its own.
    int held_reach = 0;
    if (common.energy > 0 && quiet_source && !over_dither) {
        HeldFloor held = held_floor_of(summary, levels);
        if (held.reach > 0) {
            pauses = std::move(held.pauses);
            held_reach = held.reach;
            levels = levels_of_noise(summary, threshold_db, common, lone_clicks, pauses, quiet_source, held_reach);
        }
    }
    // A noise that swings more widely than a lull allows leaves few pauses, and levels read
    // from them alone lie too low: its louder swells then pass for sound and run the lines
    // together. There the noise is read again where those levels find no voice near.
    if (held_reach > 0 || enough(pauses)) return levels;
    const std::vector<WindowRange> far = far_from_voice(summary, levels);
    if (windows_in(far) <= windows_in(pauses)) return levels;
    return levels_of_noise(summary, threshold_db, common, lone_clicks, far, quiet_source);
}

void make_change_verdicts(const WindowSummary& summary, const NoiseLevels& levels) {
    if (verdicts_answer(summary, levels)) return;
    summary.change_verdicts = {};
    const bool asks_change = levels.change_quiet <= 255 || levels.change_voice <= 255 ||
                             levels.energy_quiet_low <= 255 || levels.energy_voice_low <= 255;
    if (!summary.change_pass || !asks_change) return;
    const size_t windows = summary.energies.size();
    std::vector<uint8_t> bits((windows + 3) / 4, 0);
    for (size_t window = 0; window < windows; ++window) {
        const unsigned verdicts = unsigned{is_quiet_by_change(summary, levels, window)} |
                                  unsigned{is_voice_by_change(summary, levels, window)} << 1;
        bits[window / 4] = static_cast<uint8_t>(bits[window / 4] | verdicts << (2 * (window % 4)));
    }
    // The stretch read last is no longer asked for: its memory goes to the lines.
    const bool read_failed = summary.change_stretch.read_failed;
    summary.change_stretch = {};
    summary.change_stretch.read_failed = read_failed;
    summary.change_verdicts.bits = std::move(bits);
    summary.change_verdicts.levels = {levels.change_quiet, levels.change_voice, levels.energy_quiet_low,
                                      levels.energy_voice_low};
}
