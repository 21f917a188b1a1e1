// The noise under the lines: takes frames read from the pauses, gives their variance and their
// power spectrum, and the source's noise as the median of its frames'.

#include "clips/half_speed/shared.h"

PauseNoise frame_noise(const unsigned char* frame) {
    PauseNoise noise;
    noise.variance = frame_sums(frame).squared_deviations() / VOICE_FRAME;
    noise.spectrum = frame_spectrum(frame);
    return noise;
}

PauseNoise usual_noise(const std::vector<PauseNoise>& frames) {
    PauseNoise noise;
    if (frames.empty()) return noise;
    std::vector<double> variances;
    for (const PauseNoise& frame : frames) variances.push_back(frame.variance);
    noise.variance = median(variances);
    // Each frequency's powers sorted, every frequency's side by side (the j-th least at row
    // j): each frame's are put in place among those before it by taking, at each row from the
    // top down, the larger of the row below and the lesser of the row and the new power. No
    // branch, so the rows run on whole vectors; the few pauses of a short source take fewer
    // steps than a partition at each frequency, and the medians are the same values.
    const size_t count = frames.size();
    std::vector<std::array<double, SPECTRUM_BINS>> sorted(count);
    for (size_t i = 0; i < count; ++i) {
        const std::array<double, SPECTRUM_BINS>& power = frames[i].spectrum;
        if (i == 0) {
            sorted[0] = power;
            continue;
        }
        for (size_t bin = 0; bin < SPECTRUM_BINS; ++bin) sorted[i][bin] = std::max(sorted[i - 1][bin], power[bin]);
        for (size_t row = i - 1; row > 0; --row) {
            const std::array<double, SPECTRUM_BINS>& below = sorted[row - 1];
            std::array<double, SPECTRUM_BINS>& here = sorted[row];
            for (size_t bin = 0; bin < SPECTRUM_BINS; ++bin) {
                const double lesser = std::min(here[bin], power[bin]);
                here[bin] = std::max(below[bin], lesser);
            }
        }
        for (size_t bin = 0; bin < SPECTRUM_BINS; ++bin) sorted[0][bin] = std::min(sorted[0][bin], power[bin]);
    }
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
