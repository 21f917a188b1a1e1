// The syllables: takes the energy codes of a line's windows (clips/detector.h), gives its
// syllables per window of its loud stretch.

#include <algorithm>

#include "clips/half_speed.h"

namespace {

// The least whole number of energy codes that spans db decibels.
constexpr int energy_codes_spanning(double db) {
    const double codes = db / DB_PER_ENERGY_CODE;
    const auto whole = static_cast<int>(codes);
    return whole < codes ? whole + 1 : whole;
}

// The syllables: peaks of the windows' energy, over three windows, that stand clear of the
// dips on both sides by a halved mean magnitude (6 dB), among the windows within 20 dB of the
// loudest.
constexpr int SYLLABLE_PROMINENCE = ENERGY_CODES_PER_OCTAVE;
constexpr int SYLLABLE_RANGE = energy_codes_spanning(20);
// The dips of a syllable are sought at most this many windows each side of its peak: about a
// second (1.02 s in the windows of 112 samples at STAGE_SAMPLE_RATE).
constexpr size_t SYLLABLE_REACH = 100;

}  // namespace

double syllable_rate(const uint8_t* energies, size_t count) {
    if (count < 3) return 0;
    // Three windows' sum, the ends' missing neighbours counted as silence's code.
    const auto level = [&](size_t i) {
        return energies[i] + (i > 0 ? energies[i - 1] : 0) + (i + 1 < count ? energies[i + 1] : 0);
    };
    int loudest = 0;
    for (size_t i = 0; i < count; ++i) loudest = std::max(loudest, level(i));
    const int floor = loudest - 3 * SYLLABLE_RANGE;
    // A peak counts where the level falls far enough below it on each side, within a syllable's
    // reach and before a higher level, or on the right one as high (of two peaks alike, the
    // later is the one that has the dip between them). A line's ends are quiet, its padding's.
    const int dip = 3 * SYLLABLE_PROMINENCE;
    const auto falls_away = [&](size_t peak, int here, bool rightwards) {
        for (size_t step = 1; step <= SYLLABLE_REACH; ++step) {
            if (rightwards ? peak + step >= count : step > peak) return false;
            const int there = level(rightwards ? peak + step : peak - step);
            if (there <= here - dip) return true;
            if (rightwards ? there >= here : there > here) return false;
        }
        return false;
    };
    size_t peaks = 0;
    size_t loud = 0;
    for (size_t i = 0; i < count; ++i) {
        const int here = level(i);
        if (here > floor) ++loud;
        if (i == 0 || i + 1 == count || here < level(i - 1) || here <= level(i + 1) || here <= floor) continue;
        if (falls_away(i, here, false) && falls_away(i, here, true)) ++peaks;
    }
    return static_cast<double>(std::max<size_t>(peaks, 1)) / static_cast<double>(loud);
}
