#include "clips/detector.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Bytes that a vector register of any x86-64 processor holds.
constexpr size_t VECTOR_BYTES = 16;

// Windows per second: each window is about 10 ms.
constexpr uint32_t WINDOWS_PER_SECOND = 100;

// The quietest tenth of the windows is noise: pauses make up far more of a source than that.
constexpr double FLOOR_SHARE = 0.10;

// A lull: at most LULL_MOST_HIGH of the windows within LULL_REACH on either side (90 ms
// in all) rise more than LULL_MARGIN codes (3 dB) above the noise's most common energy.
constexpr int LULL_MARGIN = 4;
constexpr size_t LULL_REACH = 4;
constexpr size_t LULL_MOST_HIGH = 2;

// Lulls in a run this long (0.4 s) are a pause's, but for 150 ms at either end.
constexpr size_t PAUSE_RUN_WINDOWS = 40;
constexpr size_t PAUSE_RIM_WINDOWS = 15;

// Pauses make up at least this share of a source of lines. Where fewer are found, the noise's
// levels are read from the windows this far (300 ms) from the voice.
constexpr double LEAST_PAUSE_SHARE = 0.10;
constexpr size_t FAR_FROM_VOICE_WINDOWS = 30;

// A window of a pause's run this far above the lulls' top (9 dB) is a click, not noise.
constexpr int PAUSE_OUTLIER_MARGIN = 12;

// Nor is a window whose range reaches more than 4 steps past eight times the pauses' middle range.
constexpr int PAUSE_RANGE_OUTLIER = 8;

// The floor is the energy that this share of the pauses' windows stays within.
constexpr double PAUSE_ENERGY_SHARE = 0.99;

// The energy that most of the pauses' windows stay within: a faint rim of a line rises above it.
constexpr double PAUSE_USUAL_SHARE = 0.95;

// The floor is never below a mean magnitude of half a step, about the noise of rounding to
// 8 bits, so that over digital silence a stray step is not voice.
constexpr int LEAST_ENERGY_FLOOR = ENERGY_CODE_OF_ONE_STEP - 8;

// A window is quiet up to this many codes above the floor (about 1 dB).
constexpr int QUIET_MARGIN = 1;

// The share of the pauses' windows whose peaks a quiet window's may reach,
// and the margin above that.
constexpr double QUIET_PEAK_SHARE = 0.999;
constexpr double QUIET_MARGIN_DB = 1.0;

// The share of the pauses' quiet windows whose peaks make the noise's usual peak.
constexpr double USUAL_PEAK_SHARE = 0.5;

// Windows in a row above the floor but below voice that a pause holds.
constexpr uint64_t MOST_RISEN_IN_PAUSE = 2;

// Quiet windows next to an edge that show the noise there: 50 ms, more than a period of
// mains hum.
constexpr size_t NOISE_REFERENCE_WINDOWS = 5;

// An edge is sought out to the first quiet run this long: a faint onset or tail may lie
// apart from the voice by a short silence.
constexpr size_t EDGE_QUIET_WINDOWS = 10;

// A click: at most this many voice windows in a row (20 ms) at a line's end, parted from the
// rest of it by such a quiet run. Recorded room tone may hold one every few tenths of a second.
constexpr size_t CLICK_WINDOWS = 2;

// A burst of sound as short as a click is no part of the line where this much quiet (200 ms)
// parts it from the voice: a word's last sound lies closer.
constexpr size_t BURST_QUIET_WINDOWS = 20;

// A click's loudest window peaks this many times further from rest than its mean magnitude
// (or than one step, in a faint window): recorded noise and speech stay within about four.
constexpr double CLICK_CREST = 5.0;

// Past the quiet, a faint onset or tail is sought within 300 ms of the edge: 30 ms of windows
// that stand 3 dB above the quietest 100 ms nearby in energy, and above it in peak
// (recorded room tone may be far quieter next to a line than the floor of the whole source).
constexpr size_t FAINT_REACH_WINDOWS = 30;
constexpr size_t FAINT_NOISE_WINDOWS = 10;
constexpr int FAINT_MARGIN = 4;
constexpr size_t FAINT_RUN_WINDOWS = 3;

// The noise has clicks of its own where its pauses hold this many, and an edge takes no click
// that peaks no higher than this share of them.
constexpr uint64_t LEAST_NOISE_CLICKS = 3;
constexpr double NOISE_CLICK_SHARE = 0.9;

// A lone click stands this far (6 dB) above the middle of the five windows around it.
constexpr int LONE_CLICK_MARGIN = 8;

// The mean magnitude that each energy code stands for, in steps (0 for code 0, no deviation).
const std::array<double, 256> MEAN_MAGNITUDES = [] {
    std::array<double, 256> table{};
    for (int code = 1; code < 256; ++code) {
        table[static_cast<size_t>(code)] = std::exp2((code - ENERGY_CODE_OF_ONE_STEP) / 8.0);
    }
    return table;
}();

double mean_magnitude(int energy) { return MEAN_MAGNITUDES[static_cast<size_t>(energy)]; }

// Sharp: a peak more than CLICK_CREST times further from rest than the mean magnitude of the
// loudest window with it (or than one step, in a faint window), as a click's is.
bool is_sharp(double peak, int loudest_energy) {
    return peak > CLICK_CREST * std::max(1.0, mean_magnitude(loudest_energy));
}

// The window and its neighbours (itself for one that is missing at an end of the source).
struct Neighbourhood {
    size_t before = 0;
    size_t after = 0;
};

Neighbourhood neighbourhood_of(const WindowSummary& summary, size_t window) {
    return {window > 0 ? window - 1 : window, window + 1 < summary.energies.size() ? window + 1 : window};
}

// The mean magnitudes of the window and its neighbours, added up: three times the mean over three windows.
double magnitude_over_three(const WindowSummary& summary, size_t window) {
    const Neighbourhood near = neighbourhood_of(summary, window);
    return mean_magnitude(summary.energies[near.before]) + mean_magnitude(summary.energies[window]) +
           mean_magnitude(summary.energies[near.after]);
}

// Whether the energy over the window and its neighbours reaches the code: compared as mean
// magnitudes, which is quicker than coding the mean.
bool smoothed_reaches(const WindowSummary& summary, size_t window, int code) {
    if (code <= 0) return true;
    if (code > 255) return false;
    const Neighbourhood near = neighbourhood_of(summary, window);
    const std::vector<uint8_t>& energies = summary.energies;
    // A third of the loudest alone reaches it where that lies 13 codes (more than 3 times) above.
    const int loudest = std::max({energies[near.before], energies[window], energies[near.after]});
    if (loudest < code) return false;
    if (loudest >= code + 13) return true;
    return magnitude_over_three(summary, window) >= 3 * MEAN_MAGNITUDES[static_cast<size_t>(code)];
}

uint64_t samples_of(uint32_t sample_rate, double seconds) {
    return static_cast<uint64_t>(std::llround(seconds * sample_rate));
}

// Noise: the energy at the floor and no sample further from rest than the noise reaches.
bool is_quiet(const WindowSummary& summary, const NoiseLevels& levels, size_t window) {
    return summary.energies[window] <= levels.energy_quiet && window_peak(summary, levels, window) <= levels.quiet;
}

// Sound that an edge reaches out to across a short quiet run: a sample beyond the noise, or
// energy halfway to voice.
bool is_sounding(const WindowSummary& summary, const NoiseLevels& levels, size_t window) {
    return summary.energies[window] >= (levels.energy_quiet + levels.energy_voice + 1) / 2 ||
           window_peak(summary, levels, window) > levels.quiet;
}

// Voice by its own energy, or by that over three windows with a lower peak. Inlined: it is
// asked of every window, and most are answered by their energy alone.
[[gnu::always_inline]] inline bool is_voice(const WindowSummary& summary, const NoiseLevels& levels, size_t window) {
    const int energy = summary.energies[window];
    if (energy < levels.energy_voice && energy <= levels.energy_quiet) return false;
    const int peak = window_peak(summary, levels, window);
    return (energy >= levels.energy_voice && peak >= levels.voice) ||
           (peak >= levels.voice_over_three && smoothed_reaches(summary, window, levels.energy_voice_over_three));
}

// A click: the window with its neighbours peaks more than CLICK_CREST times further from rest
// than the mean magnitude of the loudest of them (one or two samples of wide range).
bool is_click(const WindowSummary& summary, const NoiseLevels& levels, size_t window) {
    const size_t first = window > 0 ? window - 1 : window;
    const size_t last = std::min(window + 1, summary.energies.size() - 1);
    int peak = 0;
    int energy = 0;
    for (size_t near = first; near <= last; ++near) {
        peak = std::max(peak, window_peak(summary, levels, near));
        energy = std::max(energy, static_cast<int>(summary.energies[near]));
    }
    return is_sharp(peak, energy);
}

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

// The rest, for a window that passed the first test, two or more windows from either end.
bool is_lone_click(const WindowSummary& summary, size_t window) {
    const int energy = summary.energies[window];
    // A click may straddle two windows: the sharpest of the window and its neighbours.
    int range = 0;
    int loudest = 0;
    for (size_t near = window - 1; near <= window + 1; ++near) {
        range = std::max(range, summary.highs[near] - summary.lows[near]);
        loudest = std::max(loudest, static_cast<int>(summary.energies[near]));
    }
    if (!is_sharp(range / 2.0, loudest)) return false;
    std::array<int, 5> around{};
    for (size_t i = 0; i < 5; ++i) around[i] = summary.energies[window - 2 + i];
    std::nth_element(around.begin(), around.begin() + 2, around.end());
    return energy >= around[2] + LONE_CLICK_MARGIN;
}

// A click that an edge walks past: one no louder than the noise's own clicks. A louder one
// near the voice is the line's own, a lip or a plosive's burst.
bool is_noise_click(const WindowSummary& summary, const NoiseLevels& levels, size_t window) {
    return window_peak(summary, levels, window) <= levels.click_peak && is_click(summary, levels, window);
}

// A short run: at most CLICK_WINDOWS windows that are not quiet, from window on, with a quiet
// window after them; its loudest peak and energy. Length 0 where there is none.
struct ShortRun {
    size_t length = 0;
    int peak = 0;
    int energy = 0;
};

ShortRun short_run(const WindowSummary& summary, const NoiseLevels& levels, size_t window) {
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

// The length of the click or the noise's own burst that starts at window: a short run that
// peaks sharply, or no higher than the noise's short bursts in its pauses; 0 where there is none.
size_t click_or_noise_burst_length(const WindowSummary& summary, const NoiseLevels& levels, size_t window) {
    const ShortRun run = short_run(summary, levels, window);
    const bool noise_burst = levels.burst_peak > 0 && run.peak <= levels.burst_peak;
    return run.length > 0 && (is_sharp(run.peak, run.energy) || noise_burst) ? run.length : 0;
}

// How far an offset-binary sample lies from the resting level, in whole steps.
int distance_from_rest(int offset_binary, int resting_twice) { return std::abs(2 * offset_binary - resting_twice) / 2; }

// The largest peak of the quiet windows from first up to (not including) last, stopping at
// the first window that is not quiet; the floor where there is none.
int noise_peak_between(const WindowSummary& summary, const NoiseLevels& levels, size_t first, size_t last,
                       bool walking_back) {
    int peak = -1;
    for (size_t step = 0; step < last - first; ++step) {
        const size_t window = walking_back ? last - 1 - step : first + step;
        if (!is_quiet(summary, levels, window)) break;
        peak = std::max(peak, window_peak(summary, levels, window));
    }
    return peak >= 0 ? peak : levels.floor;
}

// How many windows outwards from edge a faint onset or tail reaches, among the count windows
// past it: to the outermost run of windows that rise above most of the pauses' windows, above
// every window between it and the line, and above the noise next to the line, the quietest
// stretch among those windows (the
// least sum of energies; its second largest energy and peak, so that one click there does
// not count); 0 where there is none.
size_t faint_reach(const WindowSummary& summary, const NoiseLevels& levels, size_t edge, size_t count,
                   bool walking_back) {
    count = std::min(count, FAINT_REACH_WINDOWS + FAINT_NOISE_WINDOWS);
    if (count < FAINT_RUN_WINDOWS + FAINT_NOISE_WINDOWS) return 0;
    const auto at = [&](size_t step) { return walking_back ? edge - 1 - step : edge + 1 + step; };
    // Most edges have no window there above what most of the pauses' windows reach.
    size_t rising = 0;
    for (size_t step = 0; step < std::min(count, FAINT_REACH_WINDOWS) && rising < FAINT_RUN_WINDOWS; ++step) {
        rising = summary.energies[at(step)] > levels.energy_usual ? rising + 1 : 0;
    }
    if (rising < FAINT_RUN_WINDOWS) return 0;
    std::array<int, FAINT_REACH_WINDOWS + FAINT_NOISE_WINDOWS> energies{};
    std::array<int, FAINT_REACH_WINDOWS + FAINT_NOISE_WINDOWS> peaks{};
    for (size_t step = 0; step < count; ++step) {
        energies[step] = summary.energies[at(step)];
        peaks[step] = window_peak(summary, levels, at(step));
    }
    const auto second_largest = [](const int* values, size_t size) {
        int largest = -1;
        int second = -1;
        for (size_t i = 0; i < size; ++i) {
            second = std::max(second, std::min(largest, values[i]));
            largest = std::max(largest, values[i]);
        }
        return second;
    };
    // The quietest stretch: the least sum of energies.
    size_t quietest = 0;
    int sum = 0;
    for (size_t step = 0; step < FAINT_NOISE_WINDOWS; ++step) sum += energies[step];
    int least_sum = sum;
    for (size_t first = 1; first + FAINT_NOISE_WINDOWS <= count; ++first) {
        sum += energies[first + FAINT_NOISE_WINDOWS - 1] - energies[first - 1];
        if (sum < least_sum) {
            least_sum = sum;
            quietest = first;
        }
    }
    const int noise_energy = second_largest(&energies[quietest], FAINT_NOISE_WINDOWS);
    const int noise_peak = second_largest(&peaks[quietest], FAINT_NOISE_WINDOWS);
    const size_t reach_end = std::min(count, FAINT_REACH_WINDOWS);
    // A run counts only where it rises above every window between it and the line: room tone
    // that swells as loud on the way out there is the tone's own, no rim of the line.
    size_t reach = 0;
    size_t run = 0;
    int run_top = -1;
    int gap_top = -1;
    for (size_t step = 0; step < reach_end; ++step) {
        const bool standing = energies[step] > levels.energy_usual && energies[step] >= noise_energy + FAINT_MARGIN &&
                              peaks[step] > noise_peak;
        if (standing) {
            ++run;
            run_top = std::max(run_top, energies[step]);
            if (run >= FAINT_RUN_WINDOWS && (reach == step || run_top > gap_top)) reach = step + 1;
            continue;
        }
        // A run that the rim does not reach is part of the gap.
        if (run > 0 && reach != step) gap_top = std::max(gap_top, run_top);
        gap_top = std::max(gap_top, energies[step]);
        run = 0;
        run_top = -1;
    }
    return reach;
}

uint64_t window_start(const WindowSummary& summary, size_t window) {
    return std::min<uint64_t>(uint64_t{window} * summary.window_size, summary.sample_count);
}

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

// The noise's most common energy: the mode, smoothed over three codes, of the quietest
// windows and a little above; 0 over digital silence. Windows of digital silence inside a
// source with a noise of its own (gaps an editor made) are not its noise and are left out.
int common_noise_energy(const WindowSummary& summary) {
    const uint64_t total = summary.energies.size();
    std::array<uint64_t, 256> histogram{};
    count_values(histogram, summary.energies.data(), summary.energies.size());
    if (total == 0 || code_at_share(histogram, total, FLOOR_SHARE) == 0) return 0;
    const uint64_t sounding = total - histogram[0];
    histogram[0] = 0;
    const int quietest = code_at_share(histogram, sounding, FLOOR_SHARE, 1);
    int common = quietest;
    uint64_t most = 0;
    for (int code = 1; code <= std::min(254, quietest + LULL_MARGIN * 4); ++code) {
        const uint64_t around = histogram[static_cast<size_t>(code - 1)] + histogram[static_cast<size_t>(code)] +
                                histogram[static_cast<size_t>(code + 1)];
        if (around > most) {
            most = around;
            common = code;
        }
    }
    return common;
}

// The top of a lull's energy: 3 dB above the noise's common level, or above the least floor
// where that is higher: a faint room tone kept in 8 bits, samples of one step scattered more
// or less thickly, spreads its windows' energies far more widely than louder noise does.
int lull_top_of(int common) { return std::max(common, LEAST_ENERGY_FLOOR) + LULL_MARGIN; }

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

// Windows from first up to (not including) end.
struct WindowRange {
    size_t first = 0;
    size_t end = 0;
};

// Windows are judged a block at a time, in plain loops over bytes that the compiler runs
// sixteen windows at a time.
constexpr size_t BLOCK_WINDOWS = 4096;

// The lone clicks of the noise, in order. Few windows pass the first test of one, which is
// made for a block at a time before the rest is asked of those that pass it.
std::vector<size_t> lone_clicks_of(const WindowSummary& summary, int common, int lull_top) {
    std::vector<size_t> clicks;
    const size_t windows = summary.energies.size();
    if (windows < 5) return clicks;
    const uint8_t* energies = summary.energies.data();
    const auto common_code = static_cast<uint8_t>(common);
    const auto top = static_cast<uint8_t>(std::min(lull_top, 255));
    std::array<uint8_t, BLOCK_WINDOWS> may_be{};
    for (size_t begin = 2; begin + 2 < windows; begin += BLOCK_WINDOWS) {
        const size_t count = std::min(BLOCK_WINDOWS, windows - 2 - begin);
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

// The pauses: long runs of lulls, where few windows of a short neighbourhood rise above the
// noise's common level (each window judged by the middle of its energy and its neighbours',
// and none beside a lone click of the noise), without the windows at either end of a run,
// where a line's faint rim may lie. Recorded noise rises and falls from window to window; a
// lull tolerates that, voice does not fit in one.
std::vector<WindowRange> pauses_of(const WindowSummary& summary, int common, const std::vector<size_t>& lone_clicks) {
    const size_t windows = summary.energies.size();
    const uint8_t* energies = summary.energies.data();
    const auto top = static_cast<uint8_t>(std::min(lull_top_of(common), 255));
    const auto middle_of_three = [&](size_t before, size_t here, size_t after) {
        return std::max(std::min(energies[before], energies[here]),
                        std::min(std::max(energies[before], energies[here]), energies[after]));
    };
    // A window is high where the middle of its energy and its neighbours' rises above a lull's
    // top (one window's swing of recorded noise, or a click, is none) and no lone click lies
    // by it (nor are two windows of a click). Kept for the block and LULL_REACH windows on
    // either side of it; none lie beyond the source's ends.
    std::array<uint8_t, BLOCK_WINDOWS + 2 * LULL_REACH> high{};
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
        for (size_t window = std::max<size_t>(first, 1); window < std::min(end, windows - 1); ++window) {
            high[place(window)] = middle_of_three(window - 1, window, window + 1) > top;
        }
        if (first == 0) high[place(0)] = middle_of_three(0, 0, windows > 1 ? 1 : 0) > top;
        if (end == windows && windows > 1) {
            high[place(windows - 1)] = middle_of_three(windows - 2, windows - 1, windows - 1) > top;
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

// 1 / count, kept for the last count asked for: nearly every window is full.
double inverse_of(size_t count) {
    static size_t known_count = 0;
    static double known_inverse = 0;
    if (count != known_count) {
        known_count = count;
        known_inverse = 1.0 / static_cast<double>(count);
    }
    return known_inverse;
}

// Where the eighths of an octave begin in a double's mantissa: (2^(k/8) - 1) * 2^52.
constexpr uint64_t EIGHTH_OCTAVE_MANTISSAS[] = {0x172b83c7d517b, 0x306fe0a31b715, 0x4bfdad5362a27, 0x6a09e667f3bcd,
                                                0x8ace5422aa0db, 0xae89f995ad3ad, 0xd5818dcfba487};

// The energy code of a mean magnitude.
uint8_t code_of_mean(double mean) {
    if (mean <= 0) return 0;
    // floor(8 log2(mean)) from the double's exponent and mantissa, without a logarithm per
    // window: the eighths of an octave begin at mantissas of 2^(k/8).
    const auto bits = std::bit_cast<uint64_t>(mean);
    const int exponent = static_cast<int>(bits >> 52) - 1023;
    const uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    int eighths = 8 * exponent;
    for (const uint64_t start : EIGHTH_OCTAVE_MANTISSAS) eighths += mantissa >= start ? 1 : 0;
    return static_cast<uint8_t>(std::clamp(eighths + ENERGY_CODE_OF_ONE_STEP, 0, 255));
}

// The energy code of the mean magnitude over a window and its neighbours.
int smoothed_energy(const WindowSummary& summary, size_t window) {
    return code_of_mean(magnitude_over_three(summary, window) / 3);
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

WindowSummary start_window_summary(size_t window_size, uint64_t sample_count) {
    WindowSummary summary;
    summary.window_size = window_size;
    // Three bytes a window, asked for once: no growing by doubling.
    const auto windows = static_cast<size_t>(sample_count / window_size + 1);
    summary.lows.reserve(windows);
    summary.highs.reserve(windows);
    summary.energies.reserve(windows);
    summary.open_window.reserve(window_size);
    return summary;
}

uint8_t energy_code(uint32_t deviation, size_t count) {
    if (deviation == 0) return 0;
    return code_of_mean(static_cast<double>(deviation) * inverse_of(count));
}

namespace {

// What the scan finds in a window.
struct WindowScan {
    uint8_t low = 255;
    uint8_t high = 0;
    uint32_t deviation = 0;
};

// Unsigned byte minimum and maximum of the offset-binary values, then the sum of their
// distances from the middle of that range: plain loops, which every x86-64 vector unit runs
// sixteen bytes at a time (the sum as a sum of absolute differences).
template <typename Values>
WindowScan scan_values(const Values& values) {
    WindowScan scan;
    for (const uint8_t value : values) {
        scan.low = std::min(scan.low, value);
        scan.high = std::max(scan.high, value);
    }
    const auto middle = static_cast<uint8_t>((scan.low + scan.high + 1) / 2);
    int deviation = 0;
    for (const uint8_t value : values) deviation += std::abs(value - middle);
    scan.deviation = static_cast<uint32_t>(deviation);
    return scan;
}

// The window of the usual rate, 11025 samples a second, as a constant: the compiler unrolls
// the loops over it whole.
constexpr size_t USUAL_WINDOW = 112;

// The distances of a usual window's values from its middle, added up: a function of its
// own, since inlined the compiler no longer makes a sum of absolute differences of it.
[[gnu::noinline]] uint32_t usual_window_deviation(const uint8_t* values, uint8_t middle) {
    int deviation = 0;
    for (size_t i = 0; i < USUAL_WINDOW; ++i) deviation += std::abs(values[i] - middle);
    return static_cast<uint32_t>(deviation);
}

// The window's bytes as offset binary, in a buffer of their own, then scanned.
WindowScan scan_window(const unsigned char* bytes, size_t count) {
    if (count == USUAL_WINDOW) {
        std::array<uint8_t, USUAL_WINDOW> values;
        for (size_t i = 0; i < USUAL_WINDOW; ++i) values[i] = static_cast<uint8_t>(bytes[i] ^ 0x80);
        WindowScan scan;
        for (const uint8_t value : values) {
            scan.low = std::min(scan.low, value);
            scan.high = std::max(scan.high, value);
        }
        scan.deviation = usual_window_deviation(values.data(), static_cast<uint8_t>((scan.low + scan.high + 1) / 2));
        return scan;
    }
    static std::vector<uint8_t> values;
    values.assign(bytes, bytes + count);
    for (uint8_t& value : values) value ^= 0x80;
    return scan_values(values);
}

// The energy code of a usual window by its deviation (at most 128 a sample), worked out once.
uint8_t usual_energy_code(uint32_t deviation) {
    static const std::vector<uint8_t> codes = [] {
        std::vector<uint8_t> table(USUAL_WINDOW * 128 + 1);
        for (size_t i = 0; i < table.size(); ++i) table[i] = energy_code(static_cast<uint32_t>(i), USUAL_WINDOW);
        return table;
    }();
    return codes[deviation];
}

// What the summary keeps of a window.
struct WindowFacts {
    uint8_t low = 0;
    uint8_t high = 0;
    uint8_t energy = 0;
};

WindowFacts facts_of_window(const unsigned char* bytes, size_t count) {
    const WindowScan scan = scan_window(bytes, count);
    return {scan.low, scan.high,
            count == USUAL_WINDOW ? usual_energy_code(scan.deviation) : energy_code(scan.deviation, count)};
}

void add_window(WindowSummary& summary, const unsigned char* bytes, size_t count) {
    const WindowFacts facts = facts_of_window(bytes, count);
    summary.lows.push_back(facts.low);
    summary.highs.push_back(facts.high);
    summary.energies.push_back(facts.energy);
}

// Adds whole windows, one after another. Written through plain pointers: to the compiler, a
// byte stored through a vector might change the vector's own bookkeeping.
void add_whole_windows(WindowSummary& summary, const unsigned char* bytes, size_t windows) {
    const size_t size = summary.window_size;
    const size_t first = summary.energies.size();
    summary.lows.resize(first + windows);
    summary.highs.resize(first + windows);
    summary.energies.resize(first + windows);
    uint8_t* lows = summary.lows.data() + first;
    uint8_t* highs = summary.highs.data() + first;
    uint8_t* energies = summary.energies.data() + first;
    for (size_t window = 0; window < windows; ++window) {
        const WindowFacts facts = facts_of_window(bytes + window * size, size);
        lows[window] = facts.low;
        highs[window] = facts.high;
        energies[window] = facts.energy;
    }
}

}  // namespace

void add_samples(WindowSummary& summary, const unsigned char* bytes, size_t count) {
    summary.sample_count += count;
    const size_t size = summary.window_size;
    size_t position = 0;
    // A window that the last block ended inside is completed first, in its own buffer.
    if (!summary.open_window.empty()) {
        const size_t part = std::min(count, size - summary.open_window.size());
        summary.open_window.insert(summary.open_window.end(), bytes, bytes + part);
        position = part;
        if (summary.open_window.size() < size) return;
        add_window(summary, summary.open_window.data(), size);
        summary.open_window.clear();
    }
    const size_t whole = (count - position) / size;
    add_whole_windows(summary, bytes + position, whole);
    position += whole * size;
    summary.open_window.insert(summary.open_window.end(), bytes + position, bytes + count);
}

void finish_window(WindowSummary& summary) {
    if (summary.open_window.empty()) return;
    add_window(summary, summary.open_window.data(), summary.open_window.size());
    summary.open_window.clear();
}

int window_peak(const WindowSummary& summary, const NoiseLevels& levels, size_t window) {
    // The low sample lies at or below the high one, so one of the two distances is the larger.
    return std::max(2 * summary.highs[window] - levels.resting_twice, levels.resting_twice - 2 * summary.lows[window]) /
           2;
}

namespace {

// The noise's levels as read from its stretches: pauses, or where those are few, the
// stretches far from the voice.
NoiseLevels levels_of_noise(const WindowSummary& summary, double threshold_db, int common,
                            const std::vector<size_t>& lone_clicks, const std::vector<WindowRange>& pauses) {
    NoiseLevels levels;
    const size_t windows = summary.energies.size();
    // A click or a breath inside a pause, far above the noise in energy or in range, is no
    // part of it.
    const int outlier = lull_top_of(common) + PAUSE_OUTLIER_MARGIN;
    const auto half_range = [&](size_t window) { return (summary.highs[window] - summary.lows[window] + 1) / 2; };
    std::array<uint64_t, 129> ranges{};
    uint64_t ranged = 0;
    for (const WindowRange& pause : pauses) {
        for (size_t window = pause.first; window < pause.end; ++window) {
            ++ranges[static_cast<size_t>(half_range(window))];
            ++ranged;
        }
    }
    const int range_outlier = ranged > 0 ? PAUSE_RANGE_OUTLIER * code_at_share(ranges, ranged, 0.5) + 4 : 128;
    // Each pass over the pauses asks for windows in order, each with the two beside it.
    const auto for_each_pause_window = [&](auto&& visit) {
        ClickWalk lone{lone_clicks};
        const auto is_noise = [&](size_t window) {
            return summary.energies[window] <= outlier && half_range(window) <= range_outlier && !lone.at(window);
        };
        for (const WindowRange& pause : pauses) {
            for (size_t window = pause.first; window < pause.end; ++window) {
                if (is_noise(window)) visit(window, is_noise);
            }
        }
    };
    // From the pauses' windows: the floor, the energy that nearly all of them stay within; the
    // floor over three windows, from the windows whose neighbours are noise too (a click
    // raises the two beside it); the resting level, the middle of their ranges.
    std::array<uint64_t, 256> pause_energies{};
    std::array<uint64_t, 256> smoothed_energies{};
    std::array<uint64_t, 511> middles{};
    uint64_t pause_windows = 0;
    uint64_t smoothed_windows = 0;
    for_each_pause_window([&](size_t window, const auto& is_noise) {
        ++pause_energies[summary.energies[window]];
        ++middles[summary.lows[window] + summary.highs[window]];
        ++pause_windows;
        if (window == 0 || window + 1 == windows || !is_noise(window - 1) || !is_noise(window + 1)) return;
        ++smoothed_energies[static_cast<size_t>(smoothed_energy(summary, window))];
        ++smoothed_windows;
    });
    const int reach =
        pause_windows > 0 ? code_at_share(pause_energies, pause_windows, PAUSE_ENERGY_SHARE) : common + LULL_MARGIN;
    levels.energy_floor = std::max({LEAST_ENERGY_FLOOR, common + 1, reach});
    levels.energy_usual =
        pause_windows > 0 ? code_at_share(pause_energies, pause_windows, PAUSE_USUAL_SHARE) : levels.energy_floor;
    levels.energy_quiet = levels.energy_floor + QUIET_MARGIN;
    const int smoothed_reach = smoothed_windows > 0
                                   ? code_at_share(smoothed_energies, smoothed_windows, PAUSE_ENERGY_SHARE)
                                   : common + LULL_MARGIN;
    const int threshold_codes = std::max(1, static_cast<int>(std::ceil(threshold_db / DB_PER_ENERGY_CODE - 1e-9)));
    levels.energy_voice = levels.energy_floor + threshold_codes;
    levels.energy_voice_over_three = std::max({LEAST_ENERGY_FLOOR, common + 1, smoothed_reach}) + threshold_codes;
    // Where there is no pause, the resting level is the middle of all windows' ranges.
    if (pause_windows == 0) {
        for (size_t window = 0; window < windows; ++window) ++middles[summary.lows[window] + summary.highs[window]];
    }
    if (windows > 0) levels.resting_twice = code_at_share(middles, pause_windows > 0 ? pause_windows : windows, 0.5);

    // The peaks of all windows, worked out a block at a time.
    std::array<uint64_t, 129> histogram{};
    std::array<uint8_t, BLOCK_WINDOWS> peaks{};
    for (size_t begin = 0; begin < windows; begin += BLOCK_WINDOWS) {
        const size_t count = std::min(BLOCK_WINDOWS, windows - begin);
        for (size_t i = 0; i < count; ++i)
            peaks[i] = static_cast<uint8_t>(std::min(128, window_peak(summary, levels, begin + i)));
        count_values(histogram, peaks.data(), count);
    }
    // The peaks of the pauses' quiet windows (a click is no part of the noise's reach), and
    // those of the noise's own clicks, where it has them often: an edge takes none that peaks
    // no higher than most of them.
    std::array<uint64_t, 129> pause_histogram{};
    std::array<uint64_t, 129> click_histogram{};
    uint64_t quiet_pause_windows = 0;
    uint64_t clicks = 0;
    ClickWalk lone{lone_clicks};
    for (const WindowRange& pause : pauses) {
        for (size_t window = pause.first; window < pause.end; ++window) {
            const auto peak = static_cast<size_t>(std::min(128, window_peak(summary, levels, window)));
            if (lone.at(window)) {
                ++click_histogram[peak];
                ++clicks;
            } else if (summary.energies[window] <= std::min(levels.energy_quiet, outlier) &&
                       half_range(window) <= range_outlier) {
                ++pause_histogram[peak];
                ++quiet_pause_windows;
            }
        }
    }
    if (clicks >= LEAST_NOISE_CLICKS) levels.click_peak = code_at_share(click_histogram, clicks, NOISE_CLICK_SHARE);
    levels.floor = code_at_share(histogram, windows, FLOOR_SHARE);
    // A quiet window peaks no higher than nearly all the pauses' windows do.
    const int noise_reach =
        quiet_pause_windows > 0 ? code_at_share(pause_histogram, quiet_pause_windows, QUIET_PEAK_SHARE) : 0;
    levels.quiet =
        static_cast<int>(std::floor(std::max(levels.floor, noise_reach) * std::pow(10.0, QUIET_MARGIN_DB / 20)));
    // Over digital silence voice is measured from the smallest step, so that one stray
    // step is not voice.
    const double floor = std::max(levels.floor, 1);
    const double threshold_ratio = std::pow(10.0, threshold_db / 20);
    const int floor_voice = static_cast<int>(std::ceil(floor * threshold_ratio - 1e-9));
    levels.voice = std::max(levels.quiet + 1, floor_voice);
    // Over three windows the energy stands clear of the noise's swings, and so the peak need
    // only stand clear of the noise's usual peak, not of its sharpest.
    const int usual_peak =
        quiet_pause_windows > 0 ? code_at_share(pause_histogram, quiet_pause_windows, USUAL_PEAK_SHARE) : 0;
    levels.voice_over_three = std::min(
        levels.voice,
        std::max({floor_voice, levels.floor + 1, static_cast<int>(std::ceil(usual_peak * threshold_ratio - 1e-9))}));
    // The noise's own short bursts, where its pauses hold them often.
    std::array<uint64_t, 129> burst_histogram{};
    uint64_t bursts = 0;
    for (const WindowRange& pause : pauses) {
        // Each short run that quiet windows of the pause lie on both sides of.
        bool after_quiet = false;
        for (size_t window = pause.first; window < pause.end; ++window) {
            if (is_quiet(summary, levels, window)) {
                after_quiet = true;
                continue;
            }
            const ShortRun run = after_quiet ? short_run(summary, levels, window) : ShortRun{};
            after_quiet = false;
            if (run.length == 0 || window + run.length >= pause.end) continue;
            ++burst_histogram[static_cast<size_t>(std::min(128, run.peak))];
            ++bursts;
            window += run.length - 1;  // the quiet window after it is judged next
        }
    }
    if (bursts >= LEAST_NOISE_CLICKS) levels.burst_peak = code_at_share(burst_histogram, bursts, NOISE_CLICK_SHARE);
    return levels;
}

size_t windows_in(const std::vector<WindowRange>& stretches) {
    size_t count = 0;
    for (const WindowRange& stretch : stretches) count += stretch.end - stretch.first;
    return count;
}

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

NoiseLevels noise_levels(const WindowSummary& summary, double threshold_db) {
    const int common = common_noise_energy(summary);
    const std::vector<size_t> lone_clicks = lone_clicks_of(summary, common, lull_top_of(common));
    const std::vector<WindowRange> pauses = pauses_of(summary, common, lone_clicks);
    const NoiseLevels levels = levels_of_noise(summary, threshold_db, common, lone_clicks, pauses);
    // A noise that swings more widely than a lull allows leaves few pauses, and levels read
    // from them alone lie too low: its louder swells then pass for sound and run the lines
    // together. There the noise is read again where those levels find no voice near.
    const size_t windows = summary.energies.size();
    if (static_cast<double>(windows_in(pauses)) >= LEAST_PAUSE_SHARE * static_cast<double>(windows)) return levels;
    const std::vector<WindowRange> far = far_from_voice(summary, levels);
    if (windows_in(far) <= windows_in(pauses)) return levels;
    return levels_of_noise(summary, threshold_db, common, lone_clicks, far);
}

namespace {

// The segment's outermost voice window once the clicks at that end are left out: from outer
// inwards to inner, past each run of at most CLICK_WINDOWS voice windows that a quiet run of
// EDGE_QUIET_WINDOWS parts from the voice further in, and past each such burst of sound, no
// click, with quiet on both sides that BURST_QUIET_WINDOWS part from it, or that quiet run
// alone where the noise's pauses hold bursts as loud. A burst right next to the voice stays.
size_t past_clicks(const WindowSummary& summary, const NoiseLevels& levels, size_t outer, size_t inner) {
    const bool from_start = outer <= inner;
    const auto inwards = [&](size_t window) { return from_start ? window + 1 : window - 1; };
    for (;;) {
        size_t window = outer;
        // The run's peak and energy, with the window just outside it: a click may straddle two.
        const size_t outside =
            from_start ? (outer > 0 ? outer - 1 : outer) : std::min(outer + 1, summary.energies.size() - 1);
        int peak = window_peak(summary, levels, outside);
        size_t voiced = 0;
        int energy = 0;
        for (; window != inner && is_voice(summary, levels, window); window = inwards(window)) {
            ++voiced;
            peak = std::max(peak, window_peak(summary, levels, window));
            energy = std::max(energy, static_cast<int>(summary.energies[window]));
        }
        const bool sharp = is_sharp(peak, energy);
        if (window == inner || voiced > CLICK_WINDOWS) return outer;
        // A burst with quiet on both sides; one that rises out of fainter sound is speech.
        const bool alone = is_quiet(summary, levels, outside) && is_quiet(summary, levels, window);
        if (!sharp && !alone) return outer;
        size_t quiet_run = 0;
        size_t longest_quiet = 0;
        for (; window != inner && !is_voice(summary, levels, window); window = inwards(window)) {
            quiet_run = is_quiet(summary, levels, window) ? quiet_run + 1 : 0;
            longest_quiet = std::max(longest_quiet, quiet_run);
        }
        // A burst that is no click is the line's where it lies near enough.
        const bool noise_burst = alone && levels.burst_peak > 0 && peak <= levels.burst_peak;
        if (longest_quiet < (sharp || noise_burst ? EDGE_QUIET_WINDOWS : BURST_QUIET_WINDOWS)) return outer;
        outer = window;
    }
}

}  // namespace

std::vector<Segment> find_segments(const WindowSummary& summary, const NoiseLevels& levels,
                                   const DetectorSettings& settings) {
    std::vector<Segment> segments;
    const uint64_t window_size = summary.window_size;
    // Since the last voice window: the longest run of quiet windows, and the current one.
    // A quiet run holds single windows that rise above the floor but are no voice: recorded
    // noise has those now and then, and a line's sound lasts longer than one window.
    uint64_t longest_quiet = 0;
    uint64_t quiet_run = 0;
    uint64_t risen = 0;  // windows in a row since the last quiet one, neither quiet nor voice
    const size_t windows = summary.energies.size();
    bool after_quiet = true;  // the window before was quiet, or there is none
    for (size_t window = 0; window < windows; ++window) {
        // No window is both quiet and voice.
        const bool quiet = is_quiet(summary, levels, window);
        // A click between quiet windows, shorter than a line, is part of the pause, however
        // loud, and so is a burst like the noise's own (its looped tone's seams, say).
        if (!quiet && risen == 0 && after_quiet) {
            const size_t click = click_or_noise_burst_length(summary, levels, window);
            if (click > 0 && click * window_size < settings.shortest_line) {
                quiet_run += click;
                longest_quiet = std::max(longest_quiet, quiet_run);
                window += click - 1;
                continue;  // the window after a click is quiet
            }
        }
        after_quiet = quiet;
        if (quiet) {
            quiet_run = (risen > MOST_RISEN_IN_PAUSE ? 0 : quiet_run + risen) + 1;
            risen = 0;
            longest_quiet = std::max(longest_quiet, quiet_run);
            continue;
        }
        if (!is_voice(summary, levels, window)) {
            if (++risen > MOST_RISEN_IN_PAUSE) quiet_run = 0;
            continue;
        }
        risen = 0;
        // Voice goes on the line before it unless the quiet between lasted a pause.
        if (!segments.empty() && longest_quiet * window_size < settings.shortest_pause) {
            segments.back().last_window = window;
        } else {
            segments.push_back({window, window});
        }
        longest_quiet = 0;
        quiet_run = 0;
    }
    for (Segment& segment : segments) {
        segment.first_window = past_clicks(summary, levels, segment.first_window, segment.last_window);
        segment.last_window = past_clicks(summary, levels, segment.last_window, segment.first_window);
    }
    // What is shorter than a line is a click.
    std::erase_if(segments, [&](const Segment& segment) {
        return (segment.last_window - segment.first_window + 1) * window_size < settings.shortest_line;
    });
    return segments;
}

EdgeSearch start_edge_search(const WindowSummary& summary, const NoiseLevels& levels,
                             const std::vector<Segment>& segments, size_t index) {
    const size_t limit = index > 0 ? segments[index - 1].last_window + 1 : 0;
    // Back from the first voice window over what is not noise, and over short quiet runs
    // within it: a faint onset may pause for a moment before the voice rises.
    size_t first = segments[index].first_window;
    size_t quiet_run = 0;
    for (size_t window = first; window > limit && quiet_run < EDGE_QUIET_WINDOWS; --window) {
        if (is_quiet(summary, levels, window - 1) || (quiet_run > 0 && !is_sounding(summary, levels, window - 1)) ||
            is_noise_click(summary, levels, window - 1)) {
            ++quiet_run;
        } else {
            quiet_run = 0;
            first = window - 1;
        }
    }
    // Never past the middle of the pause to the line before.
    const size_t middle = index > 0 ? (limit + segments[index].first_window) / 2 : 0;
    if (first > middle) first -= faint_reach(summary, levels, first, first - middle, true);
    const size_t reference_start = first - std::min(first - limit, NOISE_REFERENCE_WINDOWS);
    EdgeSearch search;
    search.begin = window_start(summary, first);
    search.end = window_start(summary, segments[index].first_window + 1);
    search.outer_window = window_start(summary, first + 1) - search.begin;
    search.resting_twice = levels.resting_twice;
    search.noise_peak = noise_peak_between(summary, levels, reference_start, first, true);
    return search;
}

EdgeSearch end_edge_search(const WindowSummary& summary, const NoiseLevels& levels,
                           const std::vector<Segment>& segments, size_t index) {
    const size_t limit = index + 1 < segments.size() ? segments[index + 1].first_window : summary.energies.size();
    // On from the last voice window, as the start is sought: a tail may fade in steps.
    size_t last = segments[index].last_window;
    size_t quiet_run = 0;
    for (size_t window = last + 1; window < limit && quiet_run < EDGE_QUIET_WINDOWS; ++window) {
        if (is_quiet(summary, levels, window) || (quiet_run > 0 && !is_sounding(summary, levels, window)) ||
            is_noise_click(summary, levels, window)) {
            ++quiet_run;
        } else {
            quiet_run = 0;
            last = window;
        }
    }
    const size_t middle = index + 1 < segments.size() ? (segments[index].last_window + limit) / 2 : limit;
    if (last + 1 < middle) last += faint_reach(summary, levels, last, middle - (last + 1), false);
    const size_t reference_end = last + 1 + std::min(limit - (last + 1), NOISE_REFERENCE_WINDOWS);
    EdgeSearch search;
    search.begin = window_start(summary, segments[index].last_window);
    search.end = window_start(summary, last + 1);
    search.outer_window = search.end - window_start(summary, last);
    search.resting_twice = levels.resting_twice;
    search.noise_peak = noise_peak_between(summary, levels, last + 1, reference_end, false);
    return search;
}

uint64_t refine_start(const EdgeSearch& search, const unsigned char* stretch) {
    const uint64_t count = search.end - search.begin;
    for (uint64_t i = 0; i < count; ++i) {
        if (distance_from_rest(stretch[i] ^ 0x80, search.resting_twice) > search.noise_peak) {
            // The outermost window is not noise: the edge never lies past it.
            return i < search.outer_window ? search.begin + i : search.begin;
        }
    }
    return search.begin;
}

uint64_t refine_end(const EdgeSearch& search, const unsigned char* stretch) {
    const uint64_t count = search.end - search.begin;
    for (uint64_t i = count; i > 0; --i) {
        if (distance_from_rest(stretch[i - 1] ^ 0x80, search.resting_twice) > search.noise_peak) {
            return i > count - search.outer_window ? search.begin + i : search.end;
        }
    }
    return search.end;
}

std::vector<Clip> padded_clips(uint64_t sample_count, const std::vector<uint64_t>& starts,
                               const std::vector<uint64_t>& ends, uint64_t padding) {
    std::vector<Clip> clips;
    const size_t count = starts.size();
    // Where the pause between line i - 1 and line i is halved: neither clip's padding passes it.
    const auto middle_before = [&](size_t i) {
        return ends[i - 1] / 2 + starts[i] / 2 + (ends[i - 1] % 2 + starts[i] % 2) / 2;
    };
    for (size_t i = 0; i < count; ++i) {
        const uint64_t earliest = i > 0 ? middle_before(i) : 0;
        const uint64_t latest = i + 1 < count ? middle_before(i + 1) : sample_count;
        const uint64_t start = std::max(earliest, starts[i] >= padding ? starts[i] - padding : 0);
        const uint64_t end = std::min(latest, ends[i] + padding);
        Clip clip;
        clip.start = start;
        clip.length = end > start ? end - start : 0;
        clips.push_back(clip);
    }
    return clips;
}

ClipRims clip_rims(const WindowSummary& summary, const Clip& clip) {
    const uint64_t size = summary.window_size;
    const uint64_t end = clip.start + clip.length;
    ClipRims rims;
    // The windows wholly inside: from the first that starts at or after the clip's start to
    // the last that ends at or before its end.
    const uint64_t first = (clip.start + size - 1) / size;
    const uint64_t past = end / size;
    if (first >= past) {
        rims.head_begin = clip.start;
        rims.head_end = end;
        rims.tail_begin = end;
        rims.tail_end = end;
        rims.first_inner_window = rims.end_inner_window = 0;
        return rims;
    }
    rims.head_begin = clip.start;
    rims.head_end = first * size;
    rims.tail_begin = past * size;
    rims.tail_end = end;
    rims.first_inner_window = static_cast<size_t>(first);
    rims.end_inner_window = static_cast<size_t>(past);
    return rims;
}

int windows_peak(const WindowSummary& summary, size_t first, size_t end) {
    int peak = 0;
    for (size_t window = first; window < end && window < summary.lows.size(); ++window) {
        peak = std::max({peak, summary.highs[window] - 128, 128 - summary.lows[window]});
    }
    return peak;
}

int samples_peak(const unsigned char* bytes, size_t count) {
    int peak = 0;
    for (size_t i = 0; i < count; ++i) peak = std::max(peak, static_cast<int>(sample_magnitude(bytes[i])));
    return peak;
}
