// A frame's power spectrum: takes VOICE_FRAME signed 8-bit samples, gives the power at each of
// SPECTRUM_BINS frequencies, by a Hann window and an iterative radix-2 fast Fourier transform.
// It is worked out in single precision, whose vectors hold twice as many parts: 8-bit samples
// need no more, and the guess is the same on the project's media (doc/performance.md).

#include "clips/half_speed/shared.h"
#include "platform/portable_math.h"

namespace {

// The Hann window over a frame; the order in which the transform takes the samples (each
// index with its bits reversed); and the twiddle factors e^(-2 pi i k / VOICE_FRAME) of each
// span's butterflies, their real and imaginary parts, those of the span of 2 * half at
// [half, 2 * half), so that each span's lie side by side.
struct TransformTables {
    std::array<float, VOICE_FRAME> hann;
    std::array<uint16_t, VOICE_FRAME> reversed;
    std::array<float, VOICE_FRAME> twiddle_real;
    std::array<float, VOICE_FRAME> twiddle_imaginary;
};

const TransformTables& transform_tables() {
    static const TransformTables tables = [] {
        TransformTables made{};
        for (size_t i = 0; i < VOICE_FRAME; ++i) {
            made.hann[i] = static_cast<float>(0.5 - 0.5 * cosine_of_turns(static_cast<double>(i) / (VOICE_FRAME - 1)));
        }
        for (size_t i = 0, j = 0; i < VOICE_FRAME; ++i) {
            made.reversed[j] = static_cast<uint16_t>(i);
            // j becomes i + 1 with its bits reversed.
            size_t bit = VOICE_FRAME >> 1;
            for (; (j & bit) != 0; bit >>= 1) j ^= bit;
            j |= bit;
        }
        for (size_t half = 1; half < VOICE_FRAME; half <<= 1) {
            for (size_t k = 0; k < half; ++k) {
                const double turns = static_cast<double>(k * (VOICE_FRAME / (2 * half))) / VOICE_FRAME;
                made.twiddle_real[half + k] = static_cast<float>(cosine_of_turns(turns));
                made.twiddle_imaginary[half + k] = static_cast<float>(-sine_of_turns(turns));
            }
        }
        return made;
    }();
    return tables;
}

// The butterflies of the span of 2 * HALF, whose length the compiler knows, so that it runs
// them on whole vectors without checking how their halves overlap.
template <size_t HALF>
[[gnu::always_inline]] inline void butterflies(const TransformTables& tables, float* real, float* imaginary) {
    const float* c = tables.twiddle_real.data() + HALF;
    const float* d = tables.twiddle_imaginary.data() + HALF;
    for (size_t first = 0; first < VOICE_FRAME; first += 2 * HALF) {
        float* even_real = real + first;
        float* even_imaginary = imaginary + first;
        float* odd_real = even_real + HALF;
        float* odd_imaginary = even_imaginary + HALF;
        for (size_t k = 0; k < HALF; ++k) {
            const float turned_real = odd_real[k] * c[k] - odd_imaginary[k] * d[k];
            const float turned_imaginary = odd_real[k] * d[k] + odd_imaginary[k] * c[k];
            odd_real[k] = even_real[k] - turned_real;
            odd_imaginary[k] = even_imaginary[k] - turned_imaginary;
            even_real[k] += turned_real;
            even_imaginary[k] += turned_imaginary;
        }
    }
}

// The transform, built twice below. The parts are apart, so that no complex product checks
// for infinities, and each span's butterflies run side by side on the vector unit. Each power
// comes out as the textbook's in-place radix-2 transform in single precision gives it, to the
// last bit: every sum and product is the same but those by the twiddle factors 1 and -i, which
// are exact, and but for the signs of some zeros, which the squares lose.
[[gnu::always_inline]] inline void transform(const unsigned char* frame, std::array<double, SPECTRUM_BINS>& power) {
    const TransformTables& tables = transform_tables();
    int32_t sum = 0;
    for (size_t i = 0; i < VOICE_FRAME; ++i) sum += static_cast<signed char>(frame[i]);
    const float mean = static_cast<float>(sum) / FRAME_SAMPLES;
    float windowed[VOICE_FRAME];
    for (size_t i = 0; i < VOICE_FRAME; ++i) windowed[i] = (static_cast<signed char>(frame[i]) - mean) * tables.hann[i];
    float real[VOICE_FRAME];
    float imaginary[VOICE_FRAME];
    // The windowed samples in bit-reversed order, four at a time through the spans of 2 and 4,
    // whose twiddle factors are 1 and -i: their products are the parts themselves or their
    // negatives, exactly, and the input's imaginary parts are zero.
    for (size_t first = 0; first < VOICE_FRAME; first += 4) {
        // first + k with its bits reversed is first's so, plus k's two bits reversed times a
        // quarter of the frame.
        const size_t at = tables.reversed[first];
        const float x[4] = {windowed[at], windowed[at + VOICE_FRAME / 2], windowed[at + VOICE_FRAME / 4],
                            windowed[at + 3 * VOICE_FRAME / 4]};
        const float sum_01 = x[0] + x[1];
        const float difference_01 = x[0] - x[1];
        const float sum_23 = x[2] + x[3];
        const float difference_23 = x[2] - x[3];
        real[first] = sum_01 + sum_23;
        imaginary[first] = 0;
        real[first + 1] = difference_01;
        imaginary[first + 1] = -difference_23;
        real[first + 2] = sum_01 - sum_23;
        imaginary[first + 2] = 0;
        real[first + 3] = difference_01;
        imaginary[first + 3] = difference_23;
    }
    butterflies<4>(tables, real, imaginary);
    butterflies<8>(tables, real, imaginary);
    butterflies<16>(tables, real, imaginary);
    butterflies<32>(tables, real, imaginary);
    butterflies<64>(tables, real, imaginary);
    butterflies<128>(tables, real, imaginary);
    // The last span gives the frequencies up to half the rate from its sums, and the highest,
    // half the rate, from its first difference.
    constexpr size_t HALF = VOICE_FRAME / 2;
    const float* c = tables.twiddle_real.data() + HALF;
    const float* d = tables.twiddle_imaginary.data() + HALF;
    for (size_t k = 0; k < HALF; ++k) {
        const float turned_real = real[HALF + k] * c[k] - imaginary[HALF + k] * d[k];
        const float turned_imaginary = real[HALF + k] * d[k] + imaginary[HALF + k] * c[k];
        const float bin_real = real[k] + turned_real;
        const float bin_imaginary = imaginary[k] + turned_imaginary;
        power[k] = bin_real * bin_real + bin_imaginary * bin_imaginary;
    }
    const float turned_real = real[HALF] * c[0] - imaginary[HALF] * d[0];
    const float turned_imaginary = real[HALF] * d[0] + imaginary[HALF] * c[0];
    const float bin_real = real[0] - turned_real;
    const float bin_imaginary = imaginary[0] - turned_imaginary;
    power[HALF] = bin_real * bin_real + bin_imaginary * bin_imaginary;
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] std::array<double, SPECTRUM_BINS> wide_frame_spectrum(const unsigned char* frame) {
    std::array<double, SPECTRUM_BINS> power;
    transform(frame, power);
    return power;
}
#endif

}  // namespace

std::array<double, SPECTRUM_BINS> baseline_frame_spectrum(const unsigned char* frame) {
    std::array<double, SPECTRUM_BINS> power;
    transform(frame, power);
    return power;
}

std::array<double, SPECTRUM_BINS> frame_spectrum(const unsigned char* frame) {
#if defined(__x86_64__)
    if (processor_has_avx2()) return wide_frame_spectrum(frame);
#endif
    return baseline_frame_spectrum(frame);
}
