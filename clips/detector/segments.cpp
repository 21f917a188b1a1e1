// The lines' segments: takes the window summary, the noise's levels and the settings, gives
// each line's first and last voice window. Voice windows make one line until quiet lasts the
// shortest pause; then the clicks and bursts at each end are left out, and what is shorter
// than a line is dropped.

#include <algorithm>
#include <vector>

#include "clips/detector.h"
#include "clips/detector/window_predicates.h"

namespace {

// Windows in a row above the floor but below voice that a pause holds: recorded noise
// swells so now and then, and a line's sound lasts longer.
constexpr uint64_t MOST_RISEN_IN_PAUSE = 2;

// A burst of sound as short as a click is no part of the line where this much quiet (200 ms)
// parts it from the voice: a word's last sound lies closer.
constexpr size_t BURST_QUIET_WINDOWS = 20;

// The length of the click or the noise's own burst that starts at window: a short run that
// peaks sharply, or no higher than the noise's short bursts in its pauses; 0 where there is none.
size_t click_or_noise_burst_length(const WindowSummary& summary, const NoiseLevels& levels, size_t window) {
    const ShortRun run = short_run(summary, levels, window);
    const bool noise_burst = levels.burst_peak > 0 && run.peak <= levels.burst_peak;
    return run.length > 0 && (is_sharp(run.peak, run.energy) || noise_burst) ? run.length : 0;
}

// The segment's outermost voice window at the given edge once the clicks there are left
// out: from outer inwards to inner, past each run of at most CLICK_WINDOWS voice windows that
// a quiet run of EDGE_QUIET_WINDOWS parts from the voice further in, and past each such burst
// of sound, no click, with quiet on both sides that BURST_QUIET_WINDOWS part from it, or that
// quiet run alone where the noise's pauses hold bursts as loud. A burst right next to the
// voice stays.
size_t past_clicks(const WindowSummary& summary, const NoiseLevels& levels, size_t outer, size_t inner, Edge edge) {
    const auto inwards = [&](size_t window) { return edge == Edge::start ? window + 1 : window - 1; };
    for (;;) {
        size_t window = outer;
        // The run's peak and energy, with the window just outside it: a click may straddle two.
        const Neighbourhood near = neighbourhood_of(summary, outer);
        const size_t outside = edge == Edge::start ? near.before : near.after;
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
            // The quiet windows after it, taken at once: each only lengthens the run.
            while (window + 1 < windows && is_quiet(summary, levels, window + 1)) {
                ++window;
                ++quiet_run;
            }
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
        // The voice windows after it, taken at once: where any quiet at all may part two lines,
        // each only lengthens this one.
        if (settings.shortest_pause > 0) {
            while (window + 1 < windows && !is_quiet(summary, levels, window + 1) &&
                   is_voice(summary, levels, window + 1)) {
                ++window;
            }
            segments.back().last_window = window;
        }
    }
    for (Segment& segment : segments) {
        segment.first_window = past_clicks(summary, levels, segment.first_window, segment.last_window, Edge::start);
        segment.last_window = past_clicks(summary, levels, segment.last_window, segment.first_window, Edge::end);
    }
    // What is shorter than a line is a click.
    std::erase_if(segments, [&](const Segment& segment) {
        return (segment.last_window - segment.first_window + 1) * window_size < settings.shortest_line;
    });
    return segments;
}
