#pragma once

// Lines of a synthetic voice at 11025 samples a second, whose pitch and formants are known:
// the same voice an octave down with its formants is a line recorded at twice the rate.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace synthetic_voice {

inline constexpr double VOICE_RATE = 11025;
inline constexpr double VOICE_PI = 3.14159265358979323846;

// A vowel's first three formants in Hz.
struct Vowel {
    double formants[3];
};
inline constexpr Vowel VOWEL_A = {{700, 1200, 2600}};
inline constexpr Vowel VOWEL_I = {{300, 2300, 3000}};
inline constexpr Vowel VOWEL_U = {{300, 800, 2300}};

// A spoken vowel: harmonics of a pitch that glides up by a fifth, each as loud as the
// formants near it allow; formant_scale moves the formants: 0.5 for a line at half speed.
inline std::vector<signed char> voiced_line(double pitch, double formant_scale, double seconds, double amplitude,
                                            const Vowel& vowel = VOWEL_A) {
    const auto& formants = vowel.formants;
    const auto count = static_cast<size_t>(seconds * VOICE_RATE);
    std::vector<double> samples(count, 0.0);
    for (int harmonic = 1; harmonic * pitch < VOICE_RATE / 2; ++harmonic) {
        double gain = 0;
        for (const double formant : formants) {
            const double distance = (harmonic * pitch - formant * formant_scale) / (120 * formant_scale);
            gain += 1 / (1 + distance * distance);
        }
        for (size_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / VOICE_RATE;
            samples[i] += gain * std::sin(2 * VOICE_PI * harmonic * pitch * (t + 0.1 * t * t / seconds));
        }
    }
    double peak = 1e-9;
    for (const double sample : samples) peak = std::max(peak, std::fabs(sample));
    std::vector<signed char> line(count);
    for (size_t i = 0; i < count; ++i) {
        const double envelope = std::sin(VOICE_PI * static_cast<double>(i) / static_cast<double>(count));
        line[i] = static_cast<signed char>(std::lround(amplitude * envelope * samples[i] / peak));
    }
    return line;
}

// The synthetic speaker's line i: each line its own pitch, length and level, as a speaker's
// lines differ.
struct SpeakersLine {
    double pitch;  // Hz, at the line's start
    double seconds;
    double amplitude;  // the peak, in steps
};

inline SpeakersLine speakers_line(size_t i) {
    return {200 + 9 * static_cast<double>(i % 5), 0.5 + 0.07 * static_cast<double>(i % 4),
            40 + 8 * static_cast<double>(i % 3)};
}

// The speaker's line i as it plays: recorded at the sources' rate, or at twice it, and so an
// octave down, formants and all, and twice as long.
inline std::vector<signed char> speakers_voiced_line(size_t i, bool at_twice_the_rate, const Vowel& vowel = VOWEL_A) {
    const SpeakersLine line = speakers_line(i);
    const double slowed = at_twice_the_rate ? 2 : 1;
    return voiced_line(line.pitch / slowed, 1 / slowed, line.seconds * slowed, line.amplitude, vowel);
}

// A whisper: noise, no pitch.
inline std::vector<signed char> whispered_line(double seconds, double amplitude) {
    std::vector<signed char> line(static_cast<size_t>(seconds * VOICE_RATE));
    unsigned state = 7;
    double low = 0;
    for (signed char& sample : line) {
        state = state * 1103515245 + 12345;
        low = 0.6 * low + 0.4 * (static_cast<double>((state >> 16) % 2001) / 1000 - 1);
        sample = static_cast<signed char>(std::lround(amplitude * low));
    }
    return line;
}

// 50 Hz mains hum over ±1 dither, as a source's floor may hold it: count samples from sample
// first of the source on.
inline std::vector<signed char> mains_hum(size_t count, double amplitude, size_t first = 0) {
    std::vector<signed char> samples(count);
    unsigned state = static_cast<unsigned>(first) + 1;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1103515245 + 12345;
        const int dither = static_cast<int>((state >> 16) % 3) - 1;
        const double turns = 50 * static_cast<double>(first + i) / VOICE_RATE;
        samples[i] = static_cast<signed char>(std::lround(amplitude * std::sin(2 * VOICE_PI * turns)) + dither);
    }
    return samples;
}

}  // namespace synthetic_voice
