// The noise under the lines: takes frames read from the pauses, gives their variance and their
// power spectrum, and the source's noise as the median of its frames'.

#include "clips/half_speed/shared.h"

namespace {

constexpr double LN_2 = 0.69314718055994530942;

}  // namespace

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
    std::vector<double> powers(frames.size());
    for (size_t bin = 0; bin < SPECTRUM_BINS; ++bin) {
        for (size_t i = 0; i < frames.size(); ++i) powers[i] = frames[i].spectrum[bin];
        noise.spectrum[bin] = median_in_place(powers);
    }
    // The even share: the power of the median frequency against the mean, the constant term
    // left out (a frame is taken about its mean). Near 1 for dither, near 0 for hum.
    const std::vector<double> bins(noise.spectrum.begin() + 1, noise.spectrum.end());
    double mean = 0;
    for (const double power : bins) mean += power;
    mean /= static_cast<double>(bins.size());
    if (mean > 0) noise.even_variance = noise.variance * std::min(1.0, median(bins) / mean);
    // The noise's mean power at each frequency, which the voice's frames hold, from the median:
    // a noise frame's power at a frequency, the sum of two squared parts of like spread, is
    // spread exponentially, and the median of that is ln 2 of its mean.
    for (double& power : noise.spectrum) power /= LN_2;
    return noise;
}
