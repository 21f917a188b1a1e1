// The edges: takes the window summary, the noise's levels and the segments, gives for each
// edge of a line the stretch of samples it lies in and the noise beside it; then, from that
// stretch as read from the source again, the edge to the sample. Both edges are found by the
// same walk outwards from the voice: the start back, the end on.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "clips/detector.h"
#include "clips/detector/window_predicates.h"

namespace {

// Quiet windows next to an edge that show the noise there: 50 ms, more than a period of
// mains hum.
constexpr size_t NOISE_REFERENCE_WINDOWS = 5;

// Past the quiet, a faint onset or tail is sought within FAINT_REACH_WINDOWS (300 ms) of the
// edge: a run of FAINT_RUN_WINDOWS (30 ms, longer than a click) that stands FAINT_MARGIN codes
// (3 dB) above the quietest FAINT_NOISE_WINDOWS (100 ms) nearby in energy, and above it in
// peak (recorded room tone may be far quieter next to a line than the floor of the whole source).
constexpr size_t FAINT_REACH_WINDOWS = 30;
constexpr size_t FAINT_NOISE_WINDOWS = 10;
constexpr int FAINT_MARGIN = 4;
constexpr size_t FAINT_RUN_WINDOWS = 3;

// The window count windows outwards from window: before it at the start, after it at the end.
size_t outwards(size_t window, size_t count, Edge edge) {
    return edge == Edge::start ? window - count : window + count;
}

uint64_t window_start(const WindowSummary& summary, size_t window) {
    return std::min<uint64_t>(uint64_t{window} * summary.window_size, summary.sample_count);
}

// Sound that an edge reaches out to across a short quiet run: a sample beyond the noise, or
// energy halfway to voice.
bool is_sounding(const WindowSummary& summary, const NoiseLevels& levels, size_t window) {
    return summary.energies[window] >= (levels.energy_quiet + levels.energy_voice + 1) / 2 ||
           window_peak(summary, levels, window) > levels.peak_quiet;
}

// A click: the window with its neighbours peaks more than CLICK_CREST times further from rest
// than the mean magnitude of the loudest of them (one or two samples of wide range).
bool is_click(const WindowSummary& summary, const NoiseLevels& levels, size_t window) {
    const Neighbourhood near = neighbourhood_of(summary, window);
    int peak = 0;
    int energy = 0;
    for (const size_t in_reach : {near.before, window, near.after}) {
        peak = std::max(peak, window_peak(summary, levels, in_reach));
        energy = std::max(energy, static_cast<int>(summary.energies[in_reach]));
    }
    return is_sharp(peak, energy);
}

// A click that an edge walks past: one no louder than the noise's own clicks. A louder one
// near the voice is the line's own, a lip or a plosive's burst.
bool is_noise_click(const WindowSummary& summary, const NoiseLevels& levels, size_t window) {
    return window_peak(summary, levels, window) <= levels.click_peak && is_click(summary, levels, window);
}

// How many windows outwards an edge may take from its line's outermost voice window: up to
// the neighbour's voice (or the source's end), and up to the middle of the gap between the
// two, which gives the later line's start half the gap, rounded up, and the earlier line's
// end one window less.
struct EdgeRoom {
    size_t to_neighbour = 0;
    size_t to_middle = 0;
};

EdgeRoom room_of(const WindowSummary& summary, const std::vector<Segment>& segments, size_t index, Edge edge) {
    const bool start = edge == Edge::start;
    const size_t inner = start ? segments[index].first_window : segments[index].last_window;
    if (start ? index == 0 : index + 1 == segments.size()) {
        const size_t room = start ? inner : summary.energies.size() - 1 - inner;
        return {room, room};
    }
    const size_t gap =
        start ? inner - segments[index - 1].last_window - 1 : segments[index + 1].first_window - inner - 1;
    const size_t half = (gap + 1) / 2;
    return {gap, start ? half : std::max<size_t>(half, 1) - 1};
}

// How many windows outwards from edge_window a faint onset or tail reaches, among the count
// windows past it: to the outermost run of windows that rise above most of the pauses' windows, above
// every window between it and the line, and above the noise next to the line, the quietest
// stretch among those windows (the least sum of energies; its second largest energy and peak,
// so that one click there does not count); 0 where there is none.
size_t faint_reach(const WindowSummary& summary, const NoiseLevels& levels, size_t edge_window, size_t count,
                   Edge edge) {
    count = std::min(count, FAINT_REACH_WINDOWS + FAINT_NOISE_WINDOWS);
    if (count < FAINT_RUN_WINDOWS + FAINT_NOISE_WINDOWS) return 0;
    const auto at = [&](size_t step) { return outwards(edge_window, step + 1, edge); };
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

// The largest peak of the quiet windows among the count windows outwards from outer, stopping
// at the first window that is not quiet; the peak floor where there is none.
int noise_peak_beyond(const WindowSummary& summary, const NoiseLevels& levels, size_t outer, size_t count, Edge edge) {
    int peak = -1;
    for (size_t step = 1; step <= count; ++step) {
        const size_t window = outwards(outer, step, edge);
        if (!is_quiet(summary, levels, window)) break;
        peak = std::max(peak, window_peak(summary, levels, window));
    }
    return peak >= 0 ? peak : levels.peak_floor;
}

// How far an offset-binary sample lies from the resting level, in whole steps. Both are
// doubled, so that a resting level halfway between two steps is measured exactly.
int distance_from_rest(int offset_binary, int resting_twice) { return std::abs(2 * offset_binary - resting_twice) / 2; }

}  // namespace

EdgeSearch edge_search(const WindowSummary& summary, const NoiseLevels& levels, const std::vector<Segment>& segments,
                       size_t index, Edge edge) {
    const size_t inner = edge == Edge::start ? segments[index].first_window : segments[index].last_window;
    const EdgeRoom room = room_of(summary, segments, index, edge);
    // Outwards from the voice over what is not noise, and over short quiet runs within it: a
    // faint onset may pause for a moment before the voice rises, a tail may fade in steps.
    size_t reach = 0;
    size_t quiet_run = 0;
    for (size_t step = 1; step <= room.to_neighbour && quiet_run < EDGE_QUIET_WINDOWS; ++step) {
        const size_t window = outwards(inner, step, edge);
        if (is_quiet(summary, levels, window) || (quiet_run > 0 && !is_sounding(summary, levels, window)) ||
            is_noise_click(summary, levels, window)) {
            ++quiet_run;
        } else {
            quiet_run = 0;
            reach = step;
        }
    }
    // On to a faint onset or tail, never past the middle of the pause to the neighbour.
    if (room.to_middle > reach) {
        reach += faint_reach(summary, levels, outwards(inner, reach, edge), room.to_middle - reach, edge);
    }
    const size_t outer = outwards(inner, reach, edge);
    EdgeSearch search;
    search.edge = edge;
    search.begin = window_start(summary, std::min(inner, outer));
    search.end = window_start(summary, std::max(inner, outer) + 1);
    search.outer_window = window_start(summary, outer + 1) - window_start(summary, outer);
    search.resting_twice = levels.resting_twice;
    search.noise_peak =
        noise_peak_beyond(summary, levels, outer, std::min(room.to_neighbour - reach, NOISE_REFERENCE_WINDOWS), edge);
    return search;
}

uint64_t refine_edge(const EdgeSearch& search, const unsigned char* stretch) {
    // Inwards from the stretch's outer end, over its outermost window only: past that the
    // windows are not noise, and the edge lies no further in.
    const bool start = search.edge == Edge::start;
    const uint64_t count = search.end - search.begin;
    for (uint64_t step = 0; step < std::min(count, search.outer_window); ++step) {
        const unsigned char sample = stretch[start ? step : count - 1 - step];
        if (distance_from_rest(offset_binary(sample), search.resting_twice) > search.noise_peak) {
            return start ? search.begin + step : search.end - step;
        }
    }
    return start ? search.begin : search.end;
}
