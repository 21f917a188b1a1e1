#pragma once

// What several steps of the half-speed stage share: a frame's sums, its power spectrum and
// the median of a line's or a source's measures.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "clips/half_speed.h"
#include "platform/processor.h"

// VOICE_FRAME as a signed count, for the sums' arithmetic.
inline constexpr auto FRAME_SAMPLES = static_cast<int32_t>(VOICE_FRAME);

// A frame's samples, their sum and the sum of their squares: whole numbers, in loops that
// the compiler runs many samples at a time.
struct FrameSums {
    int32_t values[VOICE_FRAME];
    int32_t sum = 0;
    int32_t square = 0;
    // The sum of the squared deviations from the mean: VOICE_FRAME times the variance.
    double squared_deviations() const { return square - static_cast<double>(sum) * sum / FRAME_SAMPLES; }
};

[[gnu::always_inline]] inline FrameSums frame_sums(const unsigned char* frame) {
    FrameSums sums;
    for (size_t i = 0; i < VOICE_FRAME; ++i) {
        sums.values[i] = static_cast<signed char>(frame[i]);
        sums.sum += sums.values[i];
        sums.square += sums.values[i] * sums.values[i];
    }
    return sums;
}

// The transform and the pitch search are each built twice from the same code: for any x86-64
// processor, and for those with AVX2 (platform/processor.h), whose wider vectors run their
// loops in fewer steps; the wider is taken where the processor has it (and the pitch search's
// products a third time, for AVX-VNNI, clips/half_speed/pitch.cpp). All give the same bits:
// their sums are of whole numbers, and each floating-point step is rounded as IEEE 754 says,
// none fused (-ffp-contract=off) or reordered.

// The power at each frequency of a frame of VOICE_FRAME samples about their mean, under a
// Hann window so that a loud low harmonic does not spread over the whole spectrum
// (clips/half_speed/transform.cpp), also by the build for any processor; and the same added
// to power, for a sum over a line's frames without a copy of each.
std::array<double, SPECTRUM_BINS> frame_spectrum(const unsigned char* frame);
std::array<double, SPECTRUM_BINS> baseline_frame_spectrum(const unsigned char* frame);
void add_frame_spectrum(const unsigned char* frame, std::array<double, SPECTRUM_BINS>& power);

// The least a voiced frame has: its samples' mean magnitude about their mean, in steps, and
// their variance.
struct VoiceGate {
    double mean_magnitude = 0;
    double variance = 0;
};

// The frame's pitch period in samples, 0 where it is unvoiced (clips/half_speed/pitch.cpp);
// and the same by the build for any processor, and by the build for AVX2 without AVX-VNNI's
// multiply-add into the sums (where the processor has AVX2).
double frame_period(const unsigned char* frame, const VoiceGate& gate);
double baseline_frame_period(const unsigned char* frame, const VoiceGate& gate);
double avx2_frame_period(const unsigned char* frame, const VoiceGate& gate);

// The middle value, or the mean of the two middle values, of values (not empty): found by
// partitioning, not by sorting them all, since the noise takes one at each of its frequencies;
// in place, their order lost, where the caller has no more need of it, with no copy.
inline double median_in_place(std::span<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1) return *middle;
    return (*std::max_element(values.begin(), middle) + *middle) / 2;
}
inline double median(std::vector<double> values) { return median_in_place(values); }
