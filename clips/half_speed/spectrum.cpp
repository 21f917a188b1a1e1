// The spectrum: takes a compared line's voiced frames and the noise, gives the voice's power
// spectrum, its spectral centroid, its envelope in bands, and how far the envelope lies
// shifted from those of the speaker's own lines.

#include <algorithm>

#include "clips/half_speed/shared.h"
#include "platform/portable_math.h"

namespace {

// A line's envelope is compared with those of this many of the speaker's lines that it
// matches best, so that a line of one vowel is compared with lines of its like.
constexpr size_t NEAREST_ENVELOPES = 3;

// The envelope's lowest band starts at 100 Hz, in cycles per sample; its bands are no quieter
// than this fraction (60 dB) of its loudest, so that a band with nothing in it does not weigh
// without end.
constexpr double LOWEST_BAND = 100.0 / STAGE_SAMPLE_RATE;
constexpr double ENVELOPE_FLOOR = 1e-6;

// The envelope's band of each frequency of the spectrum, ENVELOPE_BANDS for one outside them.
const std::array<size_t, SPECTRUM_BINS>& envelope_bands() {
    static const std::array<size_t, SPECTRUM_BINS> bands = [] {
        std::array<size_t, SPECTRUM_BINS> made;
        for (size_t bin = 0; bin < SPECTRUM_BINS; ++bin) {
            const double octaves = bin == 0 ? -1 : portable_log2(static_cast<double>(bin) / VOICE_FRAME / LOWEST_BAND);
            made[bin] = octaves < 0 ? ENVELOPE_BANDS
                                    : std::min(ENVELOPE_BANDS, static_cast<size_t>(octaves * BANDS_PER_OCTAVE));
        }
        return made;
    }();
    return bands;
}

}  // namespace

VoicePower voice_power(const unsigned char* frames, const LineVoice& line, const PauseNoise& noise) {
    VoicePower power{};
    const size_t voiced = voiced_frames(line);
    if (voiced == 0) return power;
    for (size_t k = 0; k < MOST_VOICE_FRAMES; ++k) {
        if ((line.voiced >> k & 1) == 0) continue;
        add_frame_spectrum(frames + k * VOICE_FRAME, power);
    }
    // The voice's own power: what the noise adds at each frequency taken out.
    for (size_t bin = 0; bin < SPECTRUM_BINS; ++bin) {
        power[bin] = std::max(0.0, power[bin] / static_cast<double>(voiced) - noise.spectrum[bin]);
    }
    return power;
}

double spectral_centroid(const VoicePower& power) {
    double total = 0;
    double moment = 0;
    for (size_t bin = 0; bin < SPECTRUM_BINS; ++bin) {
        total += power[bin];
        moment += power[bin] * static_cast<double>(bin) / VOICE_FRAME;
    }
    return total > 0 ? moment / total : 0;
}

Envelope spectrum_envelope(const VoicePower& power) {
    Envelope sums{};
    std::array<size_t, ENVELOPE_BANDS> counts{};
    const std::array<size_t, SPECTRUM_BINS>& bands = envelope_bands();
    for (size_t bin = 0; bin < SPECTRUM_BINS; ++bin) {
        if (bands[bin] == ENVELOPE_BANDS) continue;
        sums[bands[bin]] += power[bin];
        counts[bands[bin]]++;
    }
    double loudest = 0;
    for (size_t band = 0; band < ENVELOPE_BANDS; ++band) {
        sums[band] = counts[band] > 0 ? sums[band] / static_cast<double>(counts[band]) : 0;
        loudest = std::max(loudest, sums[band]);
    }
    Envelope envelope{};
    if (loudest <= 0) return envelope;
    for (size_t band = 0; band < ENVELOPE_BANDS; ++band) {
        envelope[band] = portable_log2(std::max(sums[band], loudest * ENVELOPE_FLOOR));
    }
    return envelope;
}

double envelope_shift(const Envelope& line, const std::vector<Envelope>& own) {
    // The mismatch with an own line: the variance, over the line's bands that have a band an
    // octave above them, of the difference between them and the own line's bands offset bands
    // up (a difference of log2 powers, so in squared power doublings).
    constexpr size_t COMPARED = ENVELOPE_BANDS - BANDS_PER_OCTAVE;
    const auto mismatch = [&](const Envelope& other, size_t offset) {
        double sum = 0;
        double squares = 0;
        for (size_t band = 0; band < COMPARED; ++band) {
            const double difference = line[band] - other[band + offset];
            sum += difference;
            squares += difference * difference;
        }
        const double mean = sum / COMPARED;
        return squares / COMPARED - mean * mean;
    };
    // The mean mismatch with the nearest few.
    const auto nearest = [&](size_t offset) {
        std::vector<double> mismatches;
        for (const Envelope& other : own) mismatches.push_back(mismatch(other, offset));
        const size_t count = std::min(NEAREST_ENVELOPES, mismatches.size());
        std::partial_sort(mismatches.begin(), mismatches.begin() + static_cast<std::ptrdiff_t>(count),
                          mismatches.end());
        double sum = 0;
        for (size_t k = 0; k < count; ++k) sum += mismatches[k];
        return count > 0 ? sum / static_cast<double>(count) : 0;
    };
    return nearest(BANDS_PER_OCTAVE) - nearest(0);
}
