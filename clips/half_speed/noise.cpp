// The noise under the lines: takes frames read from the pauses, gives their variance and their
// power spectrum, and the source's noise as the median of its frames'.

#include "clips/half_speed/shared.h"

namespace {

// Sorts each frequency's powers, every frequency's side by side (row j comes to hold the j-th
// least at each), by the compare-and-swaps of Batcher's odd-even merge sort: the same for every
// frequency, so that each runs on whole vectors of them, with no branch; for the few dozen
// pauses of a source fewer steps than a partition at each frequency. Each power stays as it
// was, only its row changes. Built twice below, as the transform is.
using PowerRows = std::vector<std::array<double, SPECTRUM_BINS>>;
[[gnu::always_inline]] inline void sort_rows(PowerRows& rows) {
    const size_t count = rows.size();
    for (size_t merged = 1; merged < count; merged <<= 1) {
        for (size_t apart = merged; apart >= 1; apart >>= 1) {
            for (size_t first = apart % merged; first + apart < count; first += 2 * apart) {
                for (size_t i = first; i < first + apart && i + apart < count; ++i) {
                    if (i / (2 * merged) != (i + apart) / (2 * merged)) continue;
                    std::array<double, SPECTRUM_BINS>& lower = rows[i];
                    std::array<double, SPECTRUM_BINS>& upper = rows[i + apart];
                    for (size_t bin = 0; bin < SPECTRUM_BINS; ++bin) {
                        const double least = std::min(lower[bin], upper[bin]);
                        upper[bin] = std::max(lower[bin], upper[bin]);
                        lower[bin] = least;
                    }
                }
            }
        }
    }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void wide_sort_rows(PowerRows& rows) { sort_rows(rows); }
#endif

void sort_frequencies(PowerRows& rows) {
#if defined(__x86_64__)
    if (processor_has_avx2()) return wide_sort_rows(rows);
#endif
    sort_rows(rows);
}

}  // namespace

PauseNoise frame_noise(const unsigned char* frame) {
    PauseNoise noise;
    noise.variance = frame_sums(frame).squared_deviations() / VOICE_FRAME;
    add_frame_spectrum(frame, noise.spectrum);
    return noise;
}

PauseNoise usual_noise(const std::vector<PauseNoise>& frames) {
    PauseNoise noise;
    if (frames.empty()) return noise;
    std::vector<double> variances;
    for (const PauseNoise& frame : frames) variances.push_back(frame.variance);
    noise.variance = median(variances);
    const size_t count = frames.size();
    PowerRows sorted(count);
    for (size_t i = 0; i < count; ++i) sorted[i] = frames[i].spectrum;
    sort_frequencies(sorted);
    // At each frequency the middle row, or the mean of the two middle rows, as median() gives.
    for (size_t bin = 0; bin < SPECTRUM_BINS; ++bin) {
        noise.spectrum[bin] = count % 2 == 1 ? sorted[count / 2][bin]
                                             : (sorted[count / 2 - 1][bin] + sorted[count / 2][bin]) / 2;
    }
    // The even share: the power of the median frequency against the mean, the constant term
    // left out (a frame is taken about its mean). Near 1 for dither, near 0 for hum.
    const std::vector<double> bins(noise.spectrum.begin() + 1, noise.spectrum.end());
    double mean = 0;
    for (const double power : bins) mean += power;
    mean /= static_cast<double>(bins.size());
    if (mean > 0) noise.even_variance = noise.variance * std::min(1.0, median(bins) / mean);
    return noise;
}
