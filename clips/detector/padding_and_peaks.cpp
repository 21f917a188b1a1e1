// Padding and peaks: takes the refined edges of the lines, gives the clips, each padded but
// never past the source's ends or the middle of the pause to a neighbour; then, for each
// clip, the rims that the windows wholly inside it do not cover, and the peaks of windows and
// of samples that the caller makes the clip's peak from.

#include <algorithm>
#include <numeric>
#include <vector>

#include "clips/detector.h"

std::vector<Clip> padded_clips(uint64_t sample_count, const std::vector<uint64_t>& starts,
                               const std::vector<uint64_t>& ends, uint64_t padding) {
    std::vector<Clip> clips;
    const size_t count = starts.size();
    // Where the pause between line i - 1 and line i is halved: neither clip's padding passes it.
    // Rounded down whichever lies first: the refined edges of two lines cross where both
    // reach into one click between them.
    const auto middle_before = [&](size_t i) {
        return std::midpoint(std::min(ends[i - 1], starts[i]), std::max(ends[i - 1], starts[i]));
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
    // The highest and the lowest byte first, in a loop the compiler runs sixteen windows at a
    // time. Both start at 0 as offset binary, 128, so that the peak is 0 where there is no window.
    const uint8_t* highs = summary.highs.data();
    const uint8_t* lows = summary.lows.data();
    uint8_t highest = 128;
    uint8_t lowest = 128;
    for (size_t window = first; window < std::min(end, summary.lows.size()); ++window) {
        highest = std::max(highest, highs[window]);
        lowest = std::min(lowest, lows[window]);
    }
    return std::max(highest - 128, 128 - lowest);
}

int samples_peak(const unsigned char* bytes, size_t count) {
    int peak = 0;
    for (size_t i = 0; i < count; ++i) {
        const int value = static_cast<signed char>(bytes[i]);
        peak = std::max(peak, value < 0 ? -value : value);
    }
    return peak;
}
