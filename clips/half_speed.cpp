#include "clips/half_speed.h"

#include <algorithm>
#include <cmath>

#include "platform/portable_math.h"

namespace {

// The pitch is sought on the frame taken down to half its rate (pairs of samples added),
// which keeps the voice's periods and halves the work: lags of 8 to 128 such samples, 689 Hz
// down to 43 Hz at 11025, over a stretch of 128 (23 ms).
constexpr size_t HALF_FRAME = VOICE_FRAME / 2;
constexpr size_t SHORTEST_LAG = 8;
constexpr size_t LONGEST_LAG = 128;
constexpr size_t CORRELATED = HALF_FRAME - LONGEST_LAG;

// A frame is voiced where some lag correlates this well; the pitch is then the shortest lag
// that correlates nearly as well as the best (a period of two or three cycles correlates as
// well as one).
constexpr double VOICED_CORRELATION = 0.7;
constexpr double NEARLY_AS_WELL = 0.9;
// A frame quieter than this (mean magnitude in steps), or with less than this many times the
// energy of the noise (12 dB above it), is dither, hum or a breath: hum has a pitch of its own.
constexpr double QUIETEST_VOICE = 2.0;
constexpr double VOICE_OVER_NOISE = 16;
// A line with fewer voiced frames has too unsure a pitch to place it among the speaker's own
// lines or the low ones: two or three frames may be a click's or a creak's. With two or three
// it has a pitch all the same, which counts only within a group at half speed.
constexpr size_t FEWEST_VOICED_FRAMES = 4;
constexpr size_t FEWEST_PITCHED_FRAMES = 2;
// A line's envelope is compared with those of this many of the speaker's lines that it
// matches best.
constexpr size_t NEAREST_ENVELOPES = 3;
// A line's envelope lies shifted where it matches the speaker's lines better an octave up than
// as it stands, as that of most lines at half speed does and that of few lines of another
// voice. This far below zero, as only those of lines at half speed lie, it marks a low line
// outside a group too.
constexpr double FAR_SHIFTED_ENVELOPE = 15;
// Too few lines with a sure pitch tell nothing of the speaker.
constexpr size_t FEWEST_VOICED_LINES = 5;
// How far below the speaker's own pitch a line at half speed lies, in octaves: an octave,
// give or take how a speaker's lines differ. The speaker's own pitch is the middle of the
// lines not half an octave below the middle of all, which many lines at half speed would pull down.
constexpr double LEAST_PITCH_DROP = 0.5;
constexpr double MOST_PITCH_DROP = 1.6;
// Fewer lines of the speaker's own voice give no measures to compare with.
constexpr size_t FEWEST_OWN_LINES = 3;
// The spectrum, the syllable rate and the envelope's shift of the low lines, taken together
// (the rate at half weight, since a short line's syllables are few; the shift, which lies some
// 3 to 25 below zero for a line at half speed and within about 5 of zero for another voice's,
// at a twentieth or so), lie this far below the speaker's own in octaves on average where the
// low lines are at half speed: an octave, where another voice's formants lie barely lower.
// Then a low line of the group is marked where its measures, its pitch among them, together
// lie this far below, or the lesser drop where its envelope lies shifted too; a line of unsure
// pitch only then. Outside a group a low line is marked where its spectrum and rate alone lie
// the greater drop below, or where its envelope lies far shifted.
constexpr double SYLLABLE_RATE_WEIGHT = 0.5;
constexpr double ENVELOPE_SHIFT_WEIGHT = 0.05;
constexpr double GROUP_DROP = 0.9;
constexpr size_t FEWEST_GROUP_LINES = 2;
constexpr double LINE_DROP = 1.2;
constexpr double SHIFTED_LINE_DROP = 0.8;
// The syllables: peaks of the windows' energy, over three windows, that stand this many
// energy codes (6 dB) clear of the dips on both sides, among the windows within this many
// (20 dB) of the loudest.
constexpr int SYLLABLE_PROMINENCE = 8;
constexpr int SYLLABLE_RANGE = 27;
// The dips of a syllable are sought at most this many windows (about 1.1 s) each side of its peak.
constexpr size_t SYLLABLE_REACH = 100;

// The envelope's lowest band starts at 100 Hz at 11025; its bands are no quieter than this
// fraction (60 dB) of its loudest, so that a band with nothing in it does not weigh without end.
constexpr double LOWEST_BAND = 100.0 / 11025;
constexpr double ENVELOPE_FLOOR = 1e-6;

constexpr auto N = static_cast<int32_t>(VOICE_FRAME);

// A frame's samples, their sum and the sum of their squares: whole numbers, in loops that
// the compiler runs many samples at a time.
struct FrameSums {
    int32_t values[VOICE_FRAME];
    int32_t sum = 0;
    int32_t square = 0;
    double energy() const { return square - static_cast<double>(sum) * sum / N; }  // about the mean
};

FrameSums frame_sums(const unsigned char* frame) {
    FrameSums sums;
    for (size_t i = 0; i < VOICE_FRAME; ++i) {
        sums.values[i] = static_cast<signed char>(frame[i]);
        sums.sum += sums.values[i];
        sums.square += sums.values[i] * sums.values[i];
    }
    return sums;
}

// The frame's pitch period in samples, 0 where it is unvoiced.
double frame_period(const unsigned char* frame, double noise_energy) {
    const FrameSums sums = frame_sums(frame);
    const int32_t* values = sums.values;
    const int32_t sum = sums.sum;
    int32_t spread = 0;  // N times the magnitudes about the mean
    for (size_t i = 0; i < VOICE_FRAME; ++i) spread += std::abs(N * values[i] - sum);
    if (spread < QUIETEST_VOICE * N * N || sums.energy() < VOICE_OVER_NOISE * noise_energy * N) return 0;

    // Products of 16-bit samples summed in 32 bits.
    int16_t half[HALF_FRAME];
    const int twice_mean = static_cast<int>(std::lround(2.0 * sum / N));
    for (size_t i = 0; i < HALF_FRAME; ++i)
        half[i] = static_cast<int16_t>(values[2 * i] + values[2 * i + 1] - twice_mean);
    int32_t head_energy = 0;
    for (size_t i = 0; i < CORRELATED; ++i) head_energy += half[i] * half[i];
    // The energy of the stretch at each lag, and its product with the head.
    float lag_energies[LONGEST_LAG + 1] = {};
    float products[LONGEST_LAG + 1] = {};
    int32_t lag_energy = 0;
    for (size_t i = SHORTEST_LAG - 1; i < SHORTEST_LAG - 1 + CORRELATED; ++i) lag_energy += half[i] * half[i];
    for (size_t lag = SHORTEST_LAG - 1; lag <= LONGEST_LAG; ++lag) {
        if (lag >= SHORTEST_LAG) {
            lag_energy += half[lag + CORRELATED - 1] * half[lag + CORRELATED - 1] - half[lag - 1] * half[lag - 1];
        }
        lag_energies[lag] = static_cast<float>(lag_energy);
    }
    // Four lags at a time, so that their sums run side by side.
    int16_t padded[HALF_FRAME + 4] = {};
    std::copy_n(half, HALF_FRAME, padded);
    for (size_t lag = SHORTEST_LAG - 1; lag <= LONGEST_LAG; lag += 4) {
        int32_t sums[4] = {};
        for (size_t i = 0; i < CORRELATED; ++i) {
            for (size_t k = 0; k < 4; ++k) sums[k] += padded[i] * padded[i + lag + k];
        }
        for (size_t k = 0; k < 4 && lag + k <= LONGEST_LAG; ++k) products[lag + k] = static_cast<float>(sums[k]);
    }
    // The correlation at each lag squared, its sign kept: in the same order as the
    // correlation, without a root at every lag.
    float squared[LONGEST_LAG + 1] = {};
    const auto head = static_cast<float>(head_energy);
    for (size_t lag = SHORTEST_LAG - 1; lag <= LONGEST_LAG; ++lag) {
        // One added below: a stretch of silence, which has no product either, is no division by zero.
        squared[lag] = products[lag] * std::fabs(products[lag]) / (head * lag_energies[lag] + 1);
    }
    float best = -1;
    for (size_t lag = SHORTEST_LAG; lag <= LONGEST_LAG; ++lag) best = std::max(best, squared[lag]);
    if (best < VOICED_CORRELATION * VOICED_CORRELATION) return 0;
    // The shortest lag at a peak of the correlation, not at the range's ends, that does nearly as well.
    const double nearly = NEARLY_AS_WELL * NEARLY_AS_WELL * best;
    for (size_t lag = SHORTEST_LAG; lag < LONGEST_LAG; ++lag) {
        if (squared[lag] < nearly || squared[lag] <= squared[lag - 1] || squared[lag] < squared[lag + 1]) continue;
        // The peak's top between the lags, from the parabola through it and its neighbours.
        const auto correlation = [&](size_t at) {
            return std::copysign(std::sqrt(std::fabs(squared[at])), squared[at]);
        };
        const double left = correlation(lag - 1);
        const double here = correlation(lag);
        const double right = correlation(lag + 1);
        const double bend = left - 2 * here + right;
        const double shift = bend < 0 ? 0.5 * (left - right) / bend : 0;
        return 2 * (static_cast<double>(lag) + std::clamp(shift, -0.5, 0.5));
    }
    return 0;
}

// The Hann window over a frame, the turns of the transform's butterflies:
// e^(-2 pi i k / VOICE_FRAME), its real and imaginary parts, and the envelope's band of each
// frequency (ENVELOPE_BANDS for one outside them).
struct SpectrumTables {
    std::array<double, VOICE_FRAME> hann;
    std::array<double, VOICE_FRAME / 2> turn_real;
    std::array<double, VOICE_FRAME / 2> turn_imaginary;
    std::array<size_t, SPECTRUM_BINS> band;
};

const SpectrumTables& spectrum_tables() {
    static const SpectrumTables tables = [] {
        SpectrumTables made;
        for (size_t i = 0; i < VOICE_FRAME; ++i) {
            made.hann[i] = 0.5 - 0.5 * cosine_of_turns(static_cast<double>(i) / (VOICE_FRAME - 1));
        }
        for (size_t k = 0; k < VOICE_FRAME / 2; ++k) {
            made.turn_real[k] = cosine_of_turns(static_cast<double>(k) / VOICE_FRAME);
            made.turn_imaginary[k] = -sine_of_turns(static_cast<double>(k) / VOICE_FRAME);
        }
        for (size_t bin = 0; bin < SPECTRUM_BINS; ++bin) {
            const double octaves = bin == 0 ? -1 : portable_log2(static_cast<double>(bin) / VOICE_FRAME / LOWEST_BAND);
            made.band[bin] = octaves < 0 ? ENVELOPE_BANDS
                                         : std::min(ENVELOPE_BANDS, static_cast<size_t>(octaves * BANDS_PER_OCTAVE));
        }
        return made;
    }();
    return tables;
}

// The power at each frequency of a frame of VOICE_FRAME samples about their mean, under a
// Hann window so that a loud low harmonic does not spread over the whole spectrum.
std::array<double, SPECTRUM_BINS> frame_spectrum(const unsigned char* frame) {
    const SpectrumTables& tables = spectrum_tables();
    const FrameSums sums = frame_sums(frame);
    const double mean = static_cast<double>(sums.sum) / N;
    // An iterative radix-2 transform: the samples in bit-reversed order, then butterflies
    // of growing span. The parts are apart, so that no complex product checks for infinities.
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
                const double c = tables.turn_real[k * stride];
                const double d = tables.turn_imaginary[k * stride];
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

std::vector<uint64_t> voice_frame_starts(uint64_t start, uint64_t length) {
    std::vector<uint64_t> starts;
    if (length < VOICE_FRAME) return starts;
    // Overlapping by half where the line is short, so that a short line still has a few.
    const uint64_t count = std::min<uint64_t>(FIRST_VOICE_FRAMES, 2 * length / VOICE_FRAME - 1);
    const uint64_t room = length - VOICE_FRAME;
    for (uint64_t k = 0; k < count; ++k) starts.push_back(start + room * (2 * k + 1) / (2 * count));
    return starts;
}

std::vector<uint64_t> voice_frames_between(uint64_t start, uint64_t length) {
    std::vector<uint64_t> starts;
    if (voice_frame_starts(start, length).size() < FIRST_VOICE_FRAMES) return starts;
    const uint64_t room = length - VOICE_FRAME;
    for (uint64_t k = 0; k < FIRST_VOICE_FRAMES; ++k) starts.push_back(start + room * k / FIRST_VOICE_FRAMES);
    return starts;
}

PauseNoise frame_noise(const unsigned char* frame) {
    PauseNoise noise;
    noise.energy = frame_sums(frame).energy() / VOICE_FRAME;
    noise.spectrum = frame_spectrum(frame);
    return noise;
}

PauseNoise usual_noise(const std::vector<PauseNoise>& frames) {
    PauseNoise noise;
    if (frames.empty()) return noise;
    std::vector<double> energies;
    for (const PauseNoise& frame : frames) energies.push_back(frame.energy);
    noise.energy = median(energies);
    std::vector<double> powers(frames.size());
    for (size_t bin = 0; bin < SPECTRUM_BINS; ++bin) {
        for (size_t i = 0; i < frames.size(); ++i) powers[i] = frames[i].spectrum[bin];
        noise.spectrum[bin] = median(powers);
    }
    return noise;
}

void add_frame_periods(const unsigned char* frames, size_t count, const PauseNoise& noise, FramePeriods& periods) {
    for (size_t k = 0; k < count && periods.count < MOST_VOICE_FRAMES; ++k) {
        periods.periods[periods.count++] = frame_period(frames + k * VOICE_FRAME, noise.energy);
    }
}

LineVoice line_pitch(const FramePeriods& periods) {
    std::vector<double> log_pitches;
    LineVoice line;
    for (size_t k = 0; k < periods.count; ++k) {
        if (periods.periods[k] == 0) continue;
        log_pitches.push_back(-portable_log2(periods.periods[k]));
        line.voiced |= uint32_t{1} << k;
    }
    if (log_pitches.size() >= FEWEST_PITCHED_FRAMES) line.pitch = portable_exp2(median(log_pitches));
    return line;
}

bool needs_frames_between(const FramePeriods& periods) {
    const auto end = periods.periods.begin() + static_cast<std::ptrdiff_t>(periods.count);
    const auto voiced = std::count_if(periods.periods.begin(), end, [](double period) { return period != 0; });
    return periods.count == FIRST_VOICE_FRAMES && static_cast<size_t>(voiced) < STEADY_VOICED_FRAMES;
}

VoicePower voice_power(const unsigned char* frames, const LineVoice& line, const PauseNoise& noise) {
    VoicePower power{};
    const size_t voiced = voiced_frames(line);
    if (voiced == 0) return power;
    for (size_t k = 0; k < MOST_VOICE_FRAMES; ++k) {
        if ((line.voiced >> k & 1) == 0) continue;
        const std::array<double, SPECTRUM_BINS> frame = frame_spectrum(frames + k * VOICE_FRAME);
        for (size_t bin = 0; bin < SPECTRUM_BINS; ++bin) power[bin] += frame[bin];
    }
    // The voice's own power: what the noise adds at each frequency taken out.
    for (size_t bin = 0; bin < SPECTRUM_BINS; ++bin) {
        power[bin] = std::max(0.0, power[bin] / static_cast<double>(voiced) - noise.spectrum[bin]);
    }
    return power;
}

double spectrum_middle(const VoicePower& power) {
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
    const std::array<size_t, SPECTRUM_BINS>& bands = spectrum_tables().band;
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
    // The spread of the difference between the line's bands that have a band an octave above
    // them and an own line's bands, offset bands up.
    constexpr size_t COMPARED = ENVELOPE_BANDS - BANDS_PER_OCTAVE;
    const auto spread = [&](const Envelope& other, size_t offset) {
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
    // Of the nearest few, so that a line of one vowel is compared with lines of its like.
    const auto nearest = [&](size_t offset) {
        std::vector<double> spreads;
        for (const Envelope& other : own) spreads.push_back(spread(other, offset));
        const size_t count = std::min(NEAREST_ENVELOPES, spreads.size());
        std::partial_sort(spreads.begin(), spreads.begin() + static_cast<std::ptrdiff_t>(count), spreads.end());
        double sum = 0;
        for (size_t k = 0; k < count; ++k) sum += spreads[k];
        return count > 0 ? sum / static_cast<double>(count) : 0;
    };
    return nearest(BANDS_PER_OCTAVE) - nearest(0);
}

double syllable_rate(const uint8_t* energies, size_t count) {
    if (count < 3) return 0;
    // Three windows' sum, the ends' missing neighbours counted as silence's code.
    const auto level = [&](size_t i) {
        return energies[i] + (i > 0 ? energies[i - 1] : 0) + (i + 1 < count ? energies[i + 1] : 0);
    };
    int loudest = 0;
    for (size_t i = 0; i < count; ++i) loudest = std::max(loudest, level(i));
    const int floor = loudest - 3 * SYLLABLE_RANGE;
    // A peak counts where the level falls far enough below it on each side, within a syllable's
    // reach and before a higher level, or on the right one as high (of two peaks alike, the
    // later is the one that has the dip between them). A line's ends are quiet, its padding's.
    const int dip = 3 * SYLLABLE_PROMINENCE;
    const auto falls_away = [&](size_t peak, int here, bool rightwards) {
        for (size_t step = 1; step <= SYLLABLE_REACH; ++step) {
            if (rightwards ? peak + step >= count : step > peak) return false;
            const int there = level(rightwards ? peak + step : peak - step);
            if (there <= here - dip) return true;
            if (rightwards ? there >= here : there > here) return false;
        }
        return false;
    };
    size_t peaks = 0;
    size_t loud = 0;
    for (size_t i = 0; i < count; ++i) {
        const int here = level(i);
        if (here > floor) ++loud;
        if (i == 0 || i + 1 == count || here < level(i - 1) || here <= level(i + 1) || here <= floor) continue;
        if (falls_away(i, here, false) && falls_away(i, here, true)) ++peaks;
    }
    return static_cast<double>(std::max<size_t>(peaks, 1)) / static_cast<double>(loud);
}

PitchGroups pitch_groups(const std::vector<LineVoice>& lines) {
    PitchGroups groups;
    const auto sure = [](const LineVoice& line) {
        return line.pitch > 0 && voiced_frames(line) >= FEWEST_VOICED_FRAMES;
    };
    std::vector<double> pitches;
    for (const LineVoice& line : lines) {
        if (sure(line)) pitches.push_back(portable_log2(line.pitch));
    }
    if (pitches.size() < FEWEST_VOICED_LINES) return groups;
    const double middle = median(pitches);
    std::vector<double> own_pitches;
    for (const double pitch : pitches) {
        if (pitch > middle - LEAST_PITCH_DROP) own_pitches.push_back(pitch);
    }
    groups.own_pitch = median(own_pitches);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].pitch <= 0) continue;
        const double drop = groups.own_pitch - portable_log2(lines[i].pitch);
        if (!sure(lines[i])) {
            if (drop >= LEAST_PITCH_DROP && drop <= MOST_PITCH_DROP) groups.unsure_low.push_back(i);
        } else if (drop < LEAST_PITCH_DROP) {
            groups.own.push_back(i);
        } else if (drop <= MOST_PITCH_DROP) {
            groups.low.push_back(i);
        }
    }
    if (groups.low.empty() || groups.own.size() < FEWEST_OWN_LINES) return {};
    return groups;
}

std::vector<bool> half_speed_marks(const std::vector<LineVoice>& lines, const PitchGroups& groups) {
    std::vector<bool> marks(lines.size(), false);
    std::vector<double> middles;
    std::vector<double> rates;
    for (const size_t i : groups.own) {
        if (lines[i].spectrum_middle > 0) middles.push_back(portable_log2(lines[i].spectrum_middle));
        if (lines[i].syllable_rate > 0) rates.push_back(portable_log2(lines[i].syllable_rate));
    }
    if (groups.low.empty() || middles.empty()) return marks;
    const double own_middle = median(middles);
    const double own_rate = rates.empty() ? 0 : median(rates);
    // How far the line's spectrum and syllables lie above the speaker's own, in octaves; a
    // measure unknown counts as the speaker's.
    const auto rise = [&](const LineVoice& line) {
        double octaves = 0;
        if (line.spectrum_middle > 0) octaves += portable_log2(line.spectrum_middle) - own_middle;
        if (line.syllable_rate > 0 && !rates.empty()) {
            octaves += SYLLABLE_RATE_WEIGHT * (portable_log2(line.syllable_rate) - own_rate);
        }
        return octaves;
    };
    // The same with the envelope's shift, which tells a group apart; alone, only a far shift
    // marks a line.
    const auto rise_in_group = [&](const LineVoice& line) {
        return rise(line) + ENVELOPE_SHIFT_WEIGHT * line.envelope_shift;
    };
    double group_rise = 0;
    for (const size_t i : groups.low) group_rise += rise_in_group(lines[i]);
    group_rise /= static_cast<double>(groups.low.size());
    const bool one_group = groups.low.size() >= FEWEST_GROUP_LINES && group_rise <= -GROUP_DROP;
    const auto group_drop = [&](const LineVoice& line) {
        return portable_log2(line.pitch) - groups.own_pitch + rise_in_group(line);
    };
    // Within the group, a line whose envelope lies shifted too needs less of a drop, and a line
    // of unsure pitch is marked only then.
    const auto grouped_mark = [&](const LineVoice& line, bool sure_pitch) {
        if (line.envelope_shift < 0) return group_drop(line) <= -SHIFTED_LINE_DROP;
        return sure_pitch && group_drop(line) <= -LINE_DROP;
    };
    const auto lone_mark = [&](const LineVoice& line) {
        return rise(line) <= -LINE_DROP || line.envelope_shift <= -FAR_SHIFTED_ENVELOPE;
    };
    for (const size_t i : groups.low) marks[i] = one_group ? grouped_mark(lines[i], true) : lone_mark(lines[i]);
    for (const size_t i : groups.unsure_low) marks[i] = one_group && grouped_mark(lines[i], false);
    return marks;
}
