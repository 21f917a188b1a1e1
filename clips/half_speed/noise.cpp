// The noise under the lines: takes frames read from the pauses, gives their variance and their
// power spectrum, and the source's noise as the median of its frames' (and its mean power at
// each frequency, for a quiet source's voice).

#include "clips/half_speed/shared.h"

namespace {

// ln 2, and a random noise's lower quartile against its median, ln(4/3) / ln 2.
constexpr double LN_2 = 0.69314718055994530942;
constexpr double NOISE_QUARTILE = 0.41503749927884381855;

}  // namespace

PauseNoise frame_noise(const unsigned char* frame) {
    PauseNoise noise;
    noise.variance = frame_sums(frame).squared_deviations() / VOICE_FRAME;
    noise.spectrum = frame_spectrum(frame);
    noise.mean_spectrum = noise.spectrum;
    return noise;
}

PauseNoise usual_noise(const std::vector<PauseNoise>& frames) {
    PauseNoise noise;
    if (frames.empty()) return noise;
    std::vector<double> variances;
    for (const PauseNoise& frame : frames) variances.push_back(frame.variance);
    noise.variance = median(variances);
    std::vector<double> powers(frames.size());
    std::array<double, SPECTRUM_BINS> lower_quartiles{};
    for (size_t bin = 0; bin < SPECTRUM_BINS; ++bin) {
        for (size_t i = 0; i < frames.size(); ++i) powers[i] = frames[i].spectrum[bin];
        noise.spectrum[bin] = median_in_place(powers);
        std::nth_element(powers.begin(), powers.begin() + static_cast<std::ptrdiff_t>(powers.size() / 4), powers.end());
        lower_quartiles[bin] = powers[powers.size() / 4];
    }
    // The even share: the power of the median frequency against the mean, the constant term
    // left out (a frame is taken about its mean). Near 1 for dither, near 0 for hum.
    const std::vector<double> bins(noise.spectrum.begin() + 1, noise.spectrum.end());
    double mean = 0;
    for (const double power : bins) mean += power;
    mean /= static_cast<double>(bins.size());
    if (mean > 0) noise.even_variance = noise.variance * std::min(1.0, median(bins) / mean);
    // The mean power at each frequency, which is what a voice's frames hold on average, from
    // the median. A random noise's power at a frequency, two squared parts of like spread, is
    // spread exponentially: its median is ln 2 of its mean and its lower quartile ln(4/3), 0.415
    // of the median. A steady hum's quartile is its median, and so its mean. Between, the median
    // is raised by as much of the way as the quartile lies from the median towards a noise's.
    for (size_t bin = 0; bin < SPECTRUM_BINS; ++bin) {
        const double middle = noise.spectrum[bin];
        if (middle <= 0) continue;
        const double spread = std::clamp((1 - lower_quartiles[bin] / middle) / (1 - NOISE_QUARTILE), 0.0, 1.0);
        noise.mean_spectrum[bin] = middle * (1 + spread * (1 / LN_2 - 1));
    }
    return noise;
}
