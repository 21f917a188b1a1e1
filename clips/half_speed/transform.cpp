// A frame's power spectrum: takes VOICE_FRAME signed 8-bit samples, gives the power at each of
// SPECTRUM_BINS frequencies, by a Hann window and an iterative radix-2 fast Fourier transform.
// The frame is real, so it is transformed as a complex frame of half its length, the even
// samples its real parts and the odd its imaginary, and the two halves' transforms are then
// told apart by their symmetry and joined: half the butterflies of a transform of the whole.
// It is worked out in single precision, whose vectors hold twice as many parts: 8-bit samples
// need no more, and the guess is the same on the project's media (doc/performance.md).

#include "clips/half_speed/shared.h"
#include "platform/portable_math.h"

#include <cstring>

namespace {

// The length of the complex transform: the frame's pairs of samples.
constexpr size_t COMPLEX_POINTS = VOICE_FRAME / 2;

// Which results of the spans of 2 and 4 (each named by the first sample it took) are the four
// parts of each span of 16 in place: the spans of 4 whose starts, their bits reversed, are
// those samples. Known to the compiler, so that the pass that takes them has no index to load.
constexpr std::array<std::array<uint8_t, 4>, COMPLEX_POINTS / 16> SPAN_OF_16_PARTS = [] {
    std::array<std::array<uint8_t, 4>, COMPLEX_POINTS / 16> parts{};
    for (size_t i = 0, j = 0; i < COMPLEX_POINTS; ++i) {
        if (j < COMPLEX_POINTS / 4) parts[i / 16][i % 16 / 4] = static_cast<uint8_t>(j);
        // j becomes i + 1 with its bits reversed.
        size_t bit = COMPLEX_POINTS >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j |= bit;
    }
    return parts;
}();

// The Hann window over a frame, at its even samples and at its odd ones; and the
// twiddle factors e^(-2 pi i k / (2 * half)), their real and imaginary parts, those of the span
// of 2 * half at [half, 2 * half), so that each span's lie side by side; the joining step takes
// those of the span of VOICE_FRAME.
struct TransformTables {
    std::array<float, COMPLEX_POINTS> hann_even;
    std::array<float, COMPLEX_POINTS> hann_odd;
    std::array<float, VOICE_FRAME> twiddle_real;
    std::array<float, VOICE_FRAME> twiddle_imaginary;
};

const TransformTables& transform_tables() {
    static const TransformTables tables = [] {
        TransformTables made{};
        for (size_t i = 0; i < VOICE_FRAME; ++i) {
            const auto hann =
                static_cast<float>(0.5 - 0.5 * cosine_of_turns(static_cast<double>(i) / (VOICE_FRAME - 1)));
            (i % 2 == 0 ? made.hann_even : made.hann_odd)[i / 2] = hann;
        }
        // The widest span's, from which each narrower span takes every so many: the same turns.
        for (size_t k = 0; k < COMPLEX_POINTS; ++k) {
            const double turns = static_cast<double>(k) / VOICE_FRAME;
            made.twiddle_real[COMPLEX_POINTS + k] = static_cast<float>(cosine_of_turns(turns));
            made.twiddle_imaginary[COMPLEX_POINTS + k] = static_cast<float>(-sine_of_turns(turns));
        }
        for (size_t half = 1; half < COMPLEX_POINTS; half <<= 1) {
            for (size_t k = 0; k < half; ++k) {
                made.twiddle_real[half + k] = made.twiddle_real[COMPLEX_POINTS + k * (COMPLEX_POINTS / half)];
                made.twiddle_imaginary[half + k] = made.twiddle_imaginary[COMPLEX_POINTS + k * (COMPLEX_POINTS / half)];
            }
        }
        return made;
    }();
    return tables;
}

// A complex product, worked out as the butterflies have it.
struct Turned {
    float real;
    float imaginary;
};
[[gnu::always_inline]] inline Turned turned(float real, float imaginary, float c, float d) {
    return {real * c - imaginary * d, real * d + imaginary * c};
}

// Eight parts side by side, as the wide build's vector unit holds them; the baseline build runs
// each as two of its own, the same sums and products on each part. (Filled in place, not
// returned: a vector returned would be passed otherwise by the two builds' calls.)
using Eight = float __attribute__((vector_size(32)));
using Four = float __attribute__((vector_size(16)));

// Eight parts from two places of four. The wide build joins the halves in its registers; the
// baseline build, whose registers are the halves, would take a join of them part by part
// through memory, and so copies each half whole.
template <bool WIDE>
[[gnu::always_inline]] inline void load_halves(Eight& eight, const float* low, const float* high) {
    if constexpr (WIDE) {
        Four low_four;
        Four high_four;
        std::memcpy(&low_four, low, sizeof low_four);
        std::memcpy(&high_four, high, sizeof high_four);
        eight = __builtin_shufflevector(low_four, high_four, 0, 1, 2, 3, 4, 5, 6, 7);
    } else {
        std::memcpy(&eight, low, sizeof eight / 2);
        std::memcpy(reinterpret_cast<char*>(&eight) + sizeof eight / 2, high, sizeof eight / 2);
    }
}

// The low halves of two vectors' parts, or their high halves, side by side.
template <bool WIDE>
[[gnu::always_inline]] inline void low_halves(Eight& eight, const Eight& low, const Eight& high) {
    if constexpr (WIDE) {
        eight = __builtin_shufflevector(low, high, 0, 1, 2, 3, 8, 9, 10, 11);
    } else {
        load_halves<WIDE>(eight, reinterpret_cast<const float*>(&low), reinterpret_cast<const float*>(&high));
    }
}
template <bool WIDE>
[[gnu::always_inline]] inline void high_halves(Eight& eight, const Eight& low, const Eight& high) {
    if constexpr (WIDE) {
        eight = __builtin_shufflevector(low, high, 4, 5, 6, 7, 12, 13, 14, 15);
    } else {
        load_halves<WIDE>(eight, reinterpret_cast<const float*>(&low) + 4, reinterpret_cast<const float*>(&high) + 4);
    }
}

struct Complexes {
    Eight real;
    Eight imaginary;
};

// Butterflies of eight parts at once: first + turned and first - turned, turned = second times
// the twiddle factor c + id, worked out as turned() below has it.
[[gnu::always_inline]] inline void butterflies(const Complexes& first, const Complexes& second, const Eight& c,
                                               const Eight& d, Complexes& sums, Complexes& differences) {
    const Eight turned_real = second.real * c - second.imaginary * d;
    const Eight turned_imaginary = second.real * d + second.imaginary * c;
    sums.real = first.real + turned_real;
    sums.imaginary = first.imaginary + turned_imaginary;
    differences.real = first.real - turned_real;
    differences.imaginary = first.imaginary - turned_imaginary;
}

// The spans of 8 and 16 in one pass, taking each span of 16's four parts of four from the
// results of the spans of 2 and 4 where they lie (in place of copying them to their places
// first): parts 0 and 2 side by side, and 1 and 3, for the span of 8, whose twiddle factors
// are the same for both; then parts 0 and 1, and 2 and 3, for the span of 16, whose factors
// for 2 and for 3 lie side by side in the table, so that the results are parts 0 and 1, and 2
// and 3, in place. The same sums and products, in the same order, as the butterflies below.
template <bool WIDE>
[[gnu::always_inline]] inline void spans_of_8_and_16(const TransformTables& tables,
                                                     const float (&results_real)[COMPLEX_POINTS / 4][4],
                                                     const float (&results_imaginary)[COMPLEX_POINTS / 4][4],
                                                     float* real, float* imaginary) {
    Eight c;
    Eight d;
    load_halves<WIDE>(c, tables.twiddle_real.data() + 4, tables.twiddle_real.data() + 4);
    load_halves<WIDE>(d, tables.twiddle_imaginary.data() + 4, tables.twiddle_imaginary.data() + 4);
    Eight wide_c;
    Eight wide_d;
    std::memcpy(&wide_c, tables.twiddle_real.data() + 8, sizeof wide_c);
    std::memcpy(&wide_d, tables.twiddle_imaginary.data() + 8, sizeof wide_d);
#pragma GCC unroll 16
    for (size_t span = 0; span < COMPLEX_POINTS / 16; ++span) {
        const std::array<uint8_t, 4>& parts = SPAN_OF_16_PARTS[span];
        Complexes parts_02;
        Complexes parts_13;
        load_halves<WIDE>(parts_02.real, results_real[parts[0]], results_real[parts[2]]);
        load_halves<WIDE>(parts_02.imaginary, results_imaginary[parts[0]], results_imaginary[parts[2]]);
        load_halves<WIDE>(parts_13.real, results_real[parts[1]], results_real[parts[3]]);
        load_halves<WIDE>(parts_13.imaginary, results_imaginary[parts[1]], results_imaginary[parts[3]]);
        // The span of 8: parts 0 and 1, and 2 and 3.
        Complexes sums;
        Complexes differences;
        butterflies(parts_02, parts_13, c, d, sums, differences);
        // The span of 16: parts 0 and 2, and 1 and 3.
        Complexes parts_01;
        Complexes parts_23;
        low_halves<WIDE>(parts_01.real, sums.real, differences.real);
        low_halves<WIDE>(parts_01.imaginary, sums.imaginary, differences.imaginary);
        high_halves<WIDE>(parts_23.real, sums.real, differences.real);
        high_halves<WIDE>(parts_23.imaginary, sums.imaginary, differences.imaginary);
        butterflies(parts_01, parts_23, wide_c, wide_d, sums, differences);
        std::memcpy(real + 16 * span, &sums.real, sizeof sums.real);
        std::memcpy(imaginary + 16 * span, &sums.imaginary, sizeof sums.imaginary);
        std::memcpy(real + 16 * span + 8, &differences.real, sizeof differences.real);
        std::memcpy(imaginary + 16 * span + 8, &differences.imaginary, sizeof differences.imaginary);
    }
}

// The butterflies of the spans of 2 * SPAN_HALF and 4 * SPAN_HALF in one pass, so that the four
// parts each takes stay in registers between the two: the same sums and products, in the same
// order, as the two spans one after the other. Their lengths the compiler knows, so that it
// runs them on whole vectors without checking how their parts overlap.
template <size_t SPAN_HALF>
[[gnu::always_inline]] inline void two_spans(const TransformTables& tables, float* real, float* imaginary) {
    const float* c = tables.twiddle_real.data() + SPAN_HALF;
    const float* d = tables.twiddle_imaginary.data() + SPAN_HALF;
    const float* wide_c = tables.twiddle_real.data() + 2 * SPAN_HALF;
    const float* wide_d = tables.twiddle_imaginary.data() + 2 * SPAN_HALF;
    for (size_t first = 0; first < COMPLEX_POINTS; first += 4 * SPAN_HALF) {
        float* r = real + first;
        float* i = imaginary + first;
        for (size_t k = 0; k < SPAN_HALF; ++k) {
            // The span of 2 * SPAN_HALF: parts 0 and 1, and 2 and 3.
            const Turned turned_1 = turned(r[k + SPAN_HALF], i[k + SPAN_HALF], c[k], d[k]);
            const Turned turned_3 = turned(r[k + 3 * SPAN_HALF], i[k + 3 * SPAN_HALF], c[k], d[k]);
            const float real_0 = r[k] + turned_1.real;
            const float imaginary_0 = i[k] + turned_1.imaginary;
            const float real_1 = r[k] - turned_1.real;
            const float imaginary_1 = i[k] - turned_1.imaginary;
            const float real_2 = r[k + 2 * SPAN_HALF] + turned_3.real;
            const float imaginary_2 = i[k + 2 * SPAN_HALF] + turned_3.imaginary;
            const float real_3 = r[k + 2 * SPAN_HALF] - turned_3.real;
            const float imaginary_3 = i[k + 2 * SPAN_HALF] - turned_3.imaginary;
            // The span of 4 * SPAN_HALF: parts 0 and 2, and 1 and 3.
            const Turned turned_2 = turned(real_2, imaginary_2, wide_c[k], wide_d[k]);
            const Turned turned_3_wide = turned(real_3, imaginary_3, wide_c[k + SPAN_HALF], wide_d[k + SPAN_HALF]);
            r[k] = real_0 + turned_2.real;
            i[k] = imaginary_0 + turned_2.imaginary;
            r[k + 2 * SPAN_HALF] = real_0 - turned_2.real;
            i[k + 2 * SPAN_HALF] = imaginary_0 - turned_2.imaginary;
            r[k + SPAN_HALF] = real_1 + turned_3_wide.real;
            i[k + SPAN_HALF] = imaginary_1 + turned_3_wide.imaginary;
            r[k + 3 * SPAN_HALF] = real_1 - turned_3_wide.real;
            i[k + 3 * SPAN_HALF] = imaginary_1 - turned_3_wide.imaginary;
        }
    }
}

// The transform, built twice below, its powers added to power. The parts are apart, so that no
// complex product checks for infinities, and each span's butterflies run side by side on the
// vector unit.
template <bool WIDE>
[[gnu::always_inline]] inline void add_transform(const unsigned char* frame, std::array<double, SPECTRUM_BINS>& power) {
    const TransformTables& tables = transform_tables();
    int32_t sum = 0;
    for (size_t i = 0; i < VOICE_FRAME; ++i) sum += static_cast<signed char>(frame[i]);
    const float mean = static_cast<float>(sum) / FRAME_SAMPLES;
    // The frame's even samples are the complex samples' real parts, its odd ones their
    // imaginary parts.
    float z_real[COMPLEX_POINTS];
    float z_imaginary[COMPLEX_POINTS];
    for (size_t n = 0; n < COMPLEX_POINTS; ++n) {
        z_real[n] = (static_cast<signed char>(frame[2 * n]) - mean) * tables.hann_even[n];
        z_imaginary[n] = (static_cast<signed char>(frame[2 * n + 1]) - mean) * tables.hann_odd[n];
    }
    // The spans of 2 and 4, whose twiddle factors are 1 and -i, so that their products are
    // the parts themselves or their negatives, exactly: each takes four samples a quarter of
    // the length apart, side by side for every first sample, and its four results, side by
    // side too, are the span of 4 that the first sample's index with its bits reversed gives,
    // which the next spans take from where they lie (in place of each sample taken to its
    // place reversed, one by one).
    constexpr size_t QUARTER = COMPLEX_POINTS / 4;
    float results_real[QUARTER][4];
    float results_imaginary[QUARTER][4];
    for (size_t j = 0; j < QUARTER; ++j) {
        const float sum_01_real = z_real[j] + z_real[j + 2 * QUARTER];
        const float sum_01_imaginary = z_imaginary[j] + z_imaginary[j + 2 * QUARTER];
        const float difference_01_real = z_real[j] - z_real[j + 2 * QUARTER];
        const float difference_01_imaginary = z_imaginary[j] - z_imaginary[j + 2 * QUARTER];
        const float sum_23_real = z_real[j + QUARTER] + z_real[j + 3 * QUARTER];
        const float sum_23_imaginary = z_imaginary[j + QUARTER] + z_imaginary[j + 3 * QUARTER];
        const float difference_23_real = z_real[j + QUARTER] - z_real[j + 3 * QUARTER];
        const float difference_23_imaginary = z_imaginary[j + QUARTER] - z_imaginary[j + 3 * QUARTER];
        results_real[j][0] = sum_01_real + sum_23_real;
        results_imaginary[j][0] = sum_01_imaginary + sum_23_imaginary;
        results_real[j][2] = sum_01_real - sum_23_real;
        results_imaginary[j][2] = sum_01_imaginary - sum_23_imaginary;
        // The difference of 2 and 3 turned by -i: its imaginary part becomes the real, its real
        // the imaginary's negative.
        results_real[j][1] = difference_01_real + difference_23_imaginary;
        results_imaginary[j][1] = difference_01_imaginary - difference_23_real;
        results_real[j][3] = difference_01_real - difference_23_imaginary;
        results_imaginary[j][3] = difference_01_imaginary + difference_23_real;
    }
    float real[COMPLEX_POINTS];
    float imaginary[COMPLEX_POINTS];
    spans_of_8_and_16<WIDE>(tables, results_real, results_imaginary, real, imaginary);
    two_spans<16>(tables, real, imaginary);
    two_spans<64>(tables, real, imaginary);
    // The joining step. Z = E + iO, where E and O are the transforms of the even and the odd
    // samples, each of a real sequence, so that E[k] = conj E[N - k], and the same of O (N is
    // COMPLEX_POINTS): then 2 E[k] = Z[k] + conj Z[N - k] and 2 O[k] = (Z[k] - conj Z[N - k]) / i,
    // and the frame's transform is X[k] = E[k] + w^k O[k], w = e^(-2 pi i / VOICE_FRAME). The
    // power of 2 X[k] is worked out, and a quarter of it taken, which is exact.
    const float* c = tables.twiddle_real.data() + COMPLEX_POINTS;
    const float* d = tables.twiddle_imaginary.data() + COMPLEX_POINTS;
    // Z[N] is Z[0]: the constant term and half the rate are E[0] + O[0] and E[0] - O[0].
    power[0] += static_cast<double>((real[0] + imaginary[0]) * (real[0] + imaginary[0]));
    power[COMPLEX_POINTS] += static_cast<double>((real[0] - imaginary[0]) * (real[0] - imaginary[0]));
    for (size_t k = 1; k < COMPLEX_POINTS; ++k) {
        const float sum_real = real[k] + real[COMPLEX_POINTS - k];
        const float sum_imaginary = imaginary[k] - imaginary[COMPLEX_POINTS - k];
        const float difference_real = real[k] - real[COMPLEX_POINTS - k];
        const float difference_imaginary = imaginary[k] + imaginary[COMPLEX_POINTS - k];
        // w^k times the difference over i, which is (difference_imaginary, -difference_real).
        const float turned_real = c[k] * difference_imaginary + d[k] * difference_real;
        const float turned_imaginary = d[k] * difference_imaginary - c[k] * difference_real;
        const float bin_real = sum_real + turned_real;
        const float bin_imaginary = sum_imaginary + turned_imaginary;
        power[k] += static_cast<double>((bin_real * bin_real + bin_imaginary * bin_imaginary) * 0.25f);
    }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void wide_add_frame_spectrum(const unsigned char* frame,
                                                     std::array<double, SPECTRUM_BINS>& power) {
    add_transform<true>(frame, power);
}
#endif

void baseline_add_frame_spectrum(const unsigned char* frame, std::array<double, SPECTRUM_BINS>& power) {
    add_transform<false>(frame, power);
}

}  // namespace

void add_frame_spectrum(const unsigned char* frame, std::array<double, SPECTRUM_BINS>& power) {
#if defined(__x86_64__)
    if (processor_has_avx2()) return wide_add_frame_spectrum(frame, power);
#endif
    baseline_add_frame_spectrum(frame, power);
}

std::array<double, SPECTRUM_BINS> frame_spectrum(const unsigned char* frame) {
    std::array<double, SPECTRUM_BINS> power{};
    add_frame_spectrum(frame, power);
    return power;
}

std::array<double, SPECTRUM_BINS> baseline_frame_spectrum(const unsigned char* frame) {
    std::array<double, SPECTRUM_BINS> power{};
    baseline_add_frame_spectrum(frame, power);
    return power;
}
