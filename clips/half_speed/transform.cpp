// A frame's power spectrum: takes VOICE_FRAME signed 8-bit samples, gives the power at each of
// SPECTRUM_BINS frequencies, by a Hann window and an iterative radix-2 fast Fourier transform.

#include "clips/half_speed/shared.h"
#include "platform/portable_math.h"

namespace {

// The Hann window over a frame, and the transform's twiddle factors e^(-2 pi i k / VOICE_FRAME),
// their real and imaginary parts.
struct TransformTables {
    std::array<double, VOICE_FRAME> hann;
    std::array<double, VOICE_FRAME / 2> twiddle_real;
    std::array<double, VOICE_FRAME / 2> twiddle_imaginary;
};

const TransformTables& transform_tables() {
    static const TransformTables tables = [] {
        TransformTables made;
        for (size_t i = 0; i < VOICE_FRAME; ++i) {
            made.hann[i] = 0.5 - 0.5 * cosine_of_turns(static_cast<double>(i) / (VOICE_FRAME - 1));
        }
        for (size_t k = 0; k < VOICE_FRAME / 2; ++k) {
            made.twiddle_real[k] = cosine_of_turns(static_cast<double>(k) / VOICE_FRAME);
            made.twiddle_imaginary[k] = -sine_of_turns(static_cast<double>(k) / VOICE_FRAME);
        }
        return made;
    }();
    return tables;
}

}  // namespace

std::array<double, SPECTRUM_BINS> frame_spectrum(const unsigned char* frame) {
    const TransformTables& tables = transform_tables();
    const FrameSums sums = frame_sums(frame);
    const double mean = static_cast<double>(sums.sum) / FRAME_SAMPLES;
    // The samples in bit-reversed order, then butterflies of growing span. The parts are
    // apart, so that no complex product checks for infinities.
    double real[VOICE_FRAME];
    double imaginary[VOICE_FRAME] = {};
    for (size_t i = 0, j = 0; i < VOICE_FRAME; ++i) {
        real[j] = (sums.values[i] - mean) * tables.hann[i];
        // j becomes i + 1 with its bits reversed.
        size_t bit = VOICE_FRAME >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j |= bit;
    }
    for (size_t span = 2; span <= VOICE_FRAME; span <<= 1) {
        const size_t half = span / 2;
        const size_t stride = VOICE_FRAME / span;
        for (size_t first = 0; first < VOICE_FRAME; first += span) {
            for (size_t k = 0; k < half; ++k) {
                const size_t even = first + k;
                const size_t odd = even + half;
                const double c = tables.twiddle_real[k * stride];
                const double d = tables.twiddle_imaginary[k * stride];
                const double odd_real = real[odd] * c - imaginary[odd] * d;
                const double odd_imaginary = real[odd] * d + imaginary[odd] * c;
                real[odd] = real[even] - odd_real;
                imaginary[odd] = imaginary[even] - odd_imaginary;
                real[even] += odd_real;
                imaginary[even] += odd_imaginary;
            }
        }
    }
    std::array<double, SPECTRUM_BINS> power;
    for (size_t k = 0; k < SPECTRUM_BINS; ++k) power[k] = real[k] * real[k] + imaginary[k] * imaginary[k];
    return power;
}
