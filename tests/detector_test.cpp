// The detector's free functions on samples in memory, without a process: the noise floor
// each kind of floor gives, and how voice windows become lines.

#include "clips/detector.h"
#include "clips/detector/window_predicates.h"
#include "platform/processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/synthetic_voice.h"

namespace {

const DetectorSettings SETTINGS =
    detector_settings(11025, DEFAULT_THRESHOLD_DB, DEFAULT_SHORTEST_PAUSE, DEFAULT_SHORTEST_LINE, DEFAULT_PADDING);

WindowSummary summary_of(const std::vector<signed char>& samples) {
    WindowSummary summary = start_window_summary(SETTINGS.window_size, samples.size());
    // In uneven blocks, as a file is read: a window may span two.
    for (size_t done = 0; done < samples.size();) {
        const size_t part = std::min<size_t>(samples.size() - done, 1000 + done % 77);
        add_samples(summary, reinterpret_cast<const unsigned char*>(samples.data()) + done, part);
        done += part;
    }
    finish_window(summary);
    return summary;
}

// Pseudo-random numbers, the same on every system.
struct Sequence {
    unsigned state;

    unsigned next(unsigned range) {
        state = state * 1103515245 + 12345;
        return (state >> 16) % range;
    }
};

// Room tone's gain for one window: within swing_db of the tone's middle level, each window
// apart from the last.
double tone_gain(Sequence& random, double swing_db) {
    return std::exp2((static_cast<double>(random.next(1000)) / 1000 - 0.5) * (swing_db / 3));
}

// One sample of room tone at unit gain: about ±4 steps.
double tone_sample(Sequence& random) {
    return (static_cast<double>(random.next(1000)) + random.next(1000) - 1000) / 250;
}

// A noise's levels as peaks, measured from the resting level, and as energy codes: the floor,
// the most a quiet window has, the least a voice window has, by itself and over three windows.
struct Peaks {
    int floor = 0;
    int quiet = 0;
    int voice = 0;
    int voice_over_three = 0;
};

struct Energies {
    int floor = 0;
    int quiet = 0;
    int voice = 0;
    int voice_over_three = 0;
    int usual = 0;  // the most that most of the pauses' windows have
};

// The levels of a made-up source: no clicks or bursts of the noise's own, resting at zero.
NoiseLevels made_up_levels(const Peaks& peaks, const Energies& energies) {
    NoiseLevels levels;
    levels.peak_floor = peaks.floor;
    levels.peak_quiet = peaks.quiet;
    levels.peak_voice = peaks.voice;
    levels.peak_voice_over_three = peaks.voice_over_three;
    levels.energy_floor = energies.floor;
    levels.energy_quiet = energies.quiet;
    levels.energy_voice = energies.voice;
    levels.energy_voice_by_peak = energies.voice;
    levels.energy_voice_over_three = energies.voice_over_three;
    levels.energy_usual = energies.usual;
    return levels;
}

struct FloorCase {
    const char* name;
    int hum_amplitude;  // of 50 Hz mains hum
    bool dither;        // of -1, 0 and 1
    Peaks peaks;        // the floor, quiet and voice found
};

void PrintTo(const FloorCase& floor, std::ostream* out) { *out << floor.name; }

class NoiseFloors : public testing::TestWithParam<FloorCase> {};

// Two seconds of floor with one loud second in the middle: the floor is read from the
// floor, and voice must rise 6 dB above it.
TEST_P(NoiseFloors, AreReadFromTheSourceItself) {
    std::vector<signed char> samples(3 * 11025);
    Sequence random{1};
    for (size_t i = 0; i < samples.size(); ++i) {
        const int dither = GetParam().dither ? static_cast<int>(random.next(3)) - 1 : 0;
        const int hum =
            static_cast<int>(std::lround(GetParam().hum_amplitude * std::sin(2 * 3.14159265 * 50 * i / 11025.0)));
        const int voice = i >= 11025 && i < 22050 ? static_cast<int>(std::lround(90 * std::sin(i * 0.2))) : 0;
        samples[i] = static_cast<signed char>(hum + dither + voice);
    }
    const NoiseLevels levels = noise_levels(summary_of(samples), DEFAULT_THRESHOLD_DB);
    EXPECT_EQ(GetParam().peaks.floor, levels.peak_floor);
    EXPECT_EQ(GetParam().peaks.quiet, levels.peak_quiet);
    EXPECT_EQ(GetParam().peaks.voice, levels.peak_voice);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NoiseFloors,
                         testing::Values(FloorCase{"DigitalSilence", 0, false, {0, 0, 2}},
                                         FloorCase{"Dither", 0, true, {1, 1, 2}}, FloorCase{"Hum", 2, false, {2, 2, 4}},
                                         FloorCase{"HumAndDither", 2, true, {3, 3, 6}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Recorded room tone that swells and fades from window to window, with a click of 12 samples
// every 0.4 s as some recordings have, around one loud second.
std::vector<signed char> room_tone_with_line(bool with_clicks, int line_amplitude = 90, int burst_amplitude = 0) {
    std::vector<signed char> samples;
    Sequence random{11};
    const auto tone = [&](size_t windows) {
        for (size_t window = 0; window < windows; ++window) {
            const double gain = tone_gain(random, 6);
            for (size_t i = 0; i < SETTINGS.window_size; ++i) {
                const double noise = tone_sample(random);
                const bool click = with_clicks && window % 40 == 20 && i >= 50 && i < 62;
                const bool burst = burst_amplitude > 0 && window % 40 >= 30 && window % 40 < 32;
                const int square = i % 2 != 0 ? 1 : -1;
                samples.push_back(static_cast<signed char>(click   ? 30 * square
                                                           : burst ? burst_amplitude * square
                                                                   : std::lround(noise * gain)));
            }
        }
    };
    tone(300);
    for (size_t i = 0; i < 11025; ++i) {
        samples.push_back(static_cast<signed char>(std::lround(line_amplitude * std::sin(i * 0.2))));
    }
    tone(300);
    return samples;
}

// The clicks are left out of the noise's levels, which stay those of the tone between them,
// and are the noise's own clicks, which an edge walks past.
TEST(NoiseFloors, OfRoomToneAreThoseBetweenItsClicks) {
    const NoiseLevels clean = noise_levels(summary_of(room_tone_with_line(false)), DEFAULT_THRESHOLD_DB);
    const NoiseLevels clicking = noise_levels(summary_of(room_tone_with_line(true)), DEFAULT_THRESHOLD_DB);
    EXPECT_NEAR(clean.energy_floor, clicking.energy_floor, 1);
    EXPECT_NEAR(clean.energy_voice_over_three, clicking.energy_voice_over_three, 1);
    EXPECT_NEAR(clean.peak_quiet, clicking.peak_quiet, 1);
    EXPECT_EQ(0, clean.click_peak);
    EXPECT_EQ(30, clicking.click_peak);
}

// Bursts of 20 ms every 0.4 s in the tone, broad as sound, not sharp as a click: their peak
// is that of the noise's own bursts.
TEST(NoiseFloors, OfRoomToneWithShortBurstsKnowTheirPeak) {
    EXPECT_EQ(14, noise_levels(summary_of(room_tone_with_line(false, 90, 14)), DEFAULT_THRESHOLD_DB).burst_peak);
}

// A faint line over that tone: no sample of it lies further from rest than the tone's
// loudest, yet its energy over three windows stands 6 dB clear of the tone's.
TEST(Segments, AFaintLineOverASwingingRoomToneIsALine) {
    const WindowSummary summary = summary_of(room_tone_with_line(false, 8));
    const NoiseLevels levels = noise_levels(summary, DEFAULT_THRESHOLD_DB);
    ASSERT_LE(8, levels.peak_quiet);
    const std::vector<Segment> segments = find_segments(summary, levels, SETTINGS);
    ASSERT_EQ(1u, segments.size());
    EXPECT_NEAR(300.0, static_cast<double>(segments[0].first_window), 2);
    EXPECT_NEAR(398.0, static_cast<double>(segments[0].last_window), 2);
}

// A kind of window in a made-up source: the letter that stands for it, its peak about the
// middle of its range and its energy code.
struct WindowKind {
    char letter;
    int peak;
    int energy;
};

// One window for each letter of windows, of the kind the letter stands for, or of the other
// kind where it stands for none.
WindowSummary summary_of_windows(const std::string& windows, const std::vector<WindowKind>& kinds,
                                 const WindowKind& other) {
    WindowSummary summary = start_window_summary(SETTINGS.window_size, 0);
    for (const char letter : windows) {
        const auto kind =
            std::find_if(kinds.begin(), kinds.end(), [&](const WindowKind& k) { return k.letter == letter; });
        const WindowKind& window = kind != kinds.end() ? *kind : other;
        summary.lows.push_back(static_cast<uint8_t>(128 - window.peak));
        summary.highs.push_back(static_cast<uint8_t>(128 + window.peak));
        summary.energies.push_back(static_cast<uint8_t>(window.energy));
    }
    summary.sample_count = summary.energies.size() * SETTINGS.window_size;
    return summary;
}

// Windows as a source would give them: voice (peak 50, energy code 60) where the text has
// V, floor (peak 1, energy code 30) where it has a dot, a click where it has c (peak 30 over
// a mean magnitude of 2 steps, energy code 40), a short burst of sound where it has b (peak
// 8, energy code 45, a mean magnitude of 3.1 steps), a window risen above the floor but far
// from voice where it has r (peak 1, energy code 34), faint voice where it has w (peak 4,
// energy code 36: voice only over three windows); each character one window of about 10 ms.
std::vector<Segment> segments_of(const std::string& windows, int noise_burst_peak = 0) {
    const WindowSummary summary = summary_of_windows(
        windows, {{'V', 50, 60}, {'c', 30, 40}, {'b', 8, 45}, {'r', 1, 34}, {'w', 4, 36}}, {'.', 1, 30});
    NoiseLevels levels = made_up_levels({1, 1, 2, 2}, {30, 31, 38, 35});
    levels.burst_peak = noise_burst_peak;
    return find_segments(summary, levels, SETTINGS);
}

TEST(Segments, AGapShorterThanAPauseStaysInsideTheLine) {
    const std::string gap(20, '.');  // 0.2 s
    const std::vector<Segment> segments =
        segments_of("....." + std::string(30, 'V') + gap + std::string(30, 'V') + ".....");
    ASSERT_EQ(1u, segments.size());
    EXPECT_EQ(5u, segments[0].first_window);
    EXPECT_EQ(84u, segments[0].last_window);
}

TEST(Segments, APauseSeparatesTwoLinesAndAClickIsNone) {
    const std::string pause(50, '.');  // 0.5 s
    const std::vector<Segment> segments =
        segments_of(std::string(30, 'V') + pause + "V" + pause + std::string(15, 'V') + pause);
    ASSERT_EQ(2u, segments.size());
    EXPECT_EQ(0u, segments[0].first_window);
    EXPECT_EQ(29u, segments[0].last_window);
    EXPECT_EQ(131u, segments[1].first_window);
    EXPECT_EQ(145u, segments[1].last_window);
}

// A click or two windows a little above the floor inside a pause leave it a pause: room tone
// has both. So does a burst no louder than the noise's own, where its pauses hold them; one
// louder is sound. Faint voice that lasts is voice, though no window of it reaches voice alone.
TEST(Segments, KeepTheirPausesAcrossClicksAndSwellsOfTheNoise) {
    const std::string line(30, 'V');
    const std::string half_pause(20, '.');  // 0.2 s: the two halves make a pause
    for (const std::string& in_pause : {std::string("c"), std::string("rr")}) {
        const std::vector<Segment> segments = segments_of(line + half_pause + in_pause + half_pause + line);
        EXPECT_EQ(2u, segments.size()) << in_pause;
    }
    const std::string burst_between = line + half_pause + "bb" + half_pause + line;
    EXPECT_EQ(2u, segments_of(burst_between, 8).size());
    EXPECT_EQ(1u, segments_of(burst_between, 7).size());
    EXPECT_EQ(1u, segments_of(burst_between).size());
    const std::vector<Segment> faint = segments_of(half_pause + std::string(20, 'w') + half_pause);
    // Its outermost windows, whose neighbours are the floor, are left to the edge search.
    ASSERT_EQ(1u, faint.size());
    EXPECT_EQ(21u, faint[0].first_window);
    EXPECT_EQ(38u, faint[0].last_window);
}

// A burst 0.12 s after the line is the line's own, unless the noise's pauses hold such
// bursts: then it is the noise's.
TEST(Segments, ABurstLikeTheNoisesOwnIsNoPartOfTheLine) {
    const std::string windows =
        std::string(15, '.') + std::string(30, 'V') + std::string(12, '.') + "bb" + std::string(15, '.');
    ASSERT_EQ(1u, segments_of(windows).size());
    EXPECT_EQ(58u, segments_of(windows)[0].last_window);
    ASSERT_EQ(1u, segments_of(windows, 8).size());
    EXPECT_EQ(44u, segments_of(windows, 8)[0].last_window);
}

// A faint room tone as 8 bits keep it, around two lines: windows whose share of samples
// not 0 lies in one of two ranges (percent from, width), the sparse ones chosen sparse_share
// percent of the time.
struct ToneDensity {
    unsigned sparse_from, sparse_width, dense_from, dense_width;
};

size_t lines_over_scattered_tone(const ToneDensity& density_of_tone, unsigned sparse_share = 60) {
    std::vector<signed char> samples;
    Sequence random{7};
    const auto next = [&](unsigned range) { return random.next(range); };
    const auto tone = [&](size_t seconds_tenths) {
        for (size_t window = 0; window < seconds_tenths * 10; ++window) {
            const unsigned density = next(100) < sparse_share
                                         ? density_of_tone.sparse_from + next(density_of_tone.sparse_width)
                                         : density_of_tone.dense_from + next(density_of_tone.dense_width);
            for (size_t i = 0; i < SETTINGS.window_size; ++i) {
                const int magnitude = next(100) >= density ? 0 : next(1000) < 4 ? 2 : 1;
                samples.push_back(static_cast<signed char>(next(2) == 0 ? magnitude : -magnitude));
            }
        }
    };
    const auto line = [&]() {
        for (size_t i = 0; i < 11025; ++i)
            samples.push_back(static_cast<signed char>(std::lround(60 * std::sin(i * 0.2))));
    };
    tone(10);
    line();
    tone(6);
    line();
    tone(10);
    const WindowSummary summary = summary_of(samples);
    const std::vector<Segment> segments = find_segments(summary, noise_levels(summary, DEFAULT_THRESHOLD_DB), SETTINGS);
    return segments.size();
}

// A faint room tone as 8 bits keep it: scattered samples of one step, rarely two, in windows
// of which most are a third full and two in five twice as full, more than 3 dB above the
// common energy though far below the least floor. Such windows are lulls all the same, and
// the pause parts the two lines.
TEST(Segments, AFaintScatteredRoomTonePartsTwoLines) {
    EXPECT_EQ(2u, lines_over_scattered_tone({25, 15, 60, 25}));
    // Three in ten windows nearly full, the rest far less: each window swings widely, the
    // energy over three windows does not.
    EXPECT_EQ(2u, lines_over_scattered_tone({10, 20, 70, 30}, 70));
}

// Room tone whose windows swing within 12 dB, each apart from the next, between five lines
// of 1 s, 0.5 s apart: few of its stretches are lulls, so few pauses are found. The levels
// read where no voice lies near hold the tone's swells, which part the lines rather than
// joining them.
TEST(Segments, ARoomToneSwingingWiderThanALullStillPartsTheLines) {
    std::vector<signed char> samples;
    Sequence random{11};
    const size_t pause_windows = 50;
    const size_t line_samples = 11025;
    for (size_t part = 0; part < 11; ++part) {
        if (part % 2 != 0) {
            for (size_t i = 0; i < line_samples; ++i) {
                samples.push_back(static_cast<signed char>(std::lround(40 * std::sin(i * 0.2))));
            }
            continue;
        }
        for (size_t window = 0; window < pause_windows; ++window) {
            const double gain = tone_gain(random, 12);
            for (size_t i = 0; i < SETTINGS.window_size; ++i) {
                samples.push_back(static_cast<signed char>(std::lround(tone_sample(random) * gain)));
            }
        }
    }
    const WindowSummary summary = summary_of(samples);
    const std::vector<Segment> segments = find_segments(summary, noise_levels(summary, DEFAULT_THRESHOLD_DB), SETTINGS);
    ASSERT_EQ(5u, segments.size());
    for (size_t line = 0; line < segments.size(); ++line) {
        const double start =
            static_cast<double>((line + 1) * pause_windows * SETTINGS.window_size + line * line_samples);
        const double window = static_cast<double>(SETTINGS.window_size);
        EXPECT_NEAR(start / window, static_cast<double>(segments[line].first_window), 1) << line;
        EXPECT_NEAR((start + line_samples) / window, static_cast<double>(segments[line].last_window), 2) << line;
    }
}

// A usual window's change runs over its own 111 steps, from its first sample to its last:
// each window here steps once by 111 (one step a sample on the mean), the first at its end,
// the second at its start, and none between them.
TEST(ChangeCodes, AUsualWindowsStepsAreItsOwn) {
    std::vector<signed char> samples(2 * SETTINGS.window_size, 0);
    ASSERT_EQ(112u, SETTINGS.window_size);
    samples[111] = 111;
    samples[112] = -111;
    const std::vector<uint8_t> codes =
        change_codes(reinterpret_cast<const unsigned char*>(samples.data()), 2, SETTINGS.window_size);
    EXPECT_EQ((std::vector<uint8_t>{ENERGY_CODE_OF_ONE_STEP, ENERGY_CODE_OF_ONE_STEP}), codes);
}

// A usual window's facts, worked out sixteen samples at a time, are those of its samples one by
// one: the smallest and the largest as offset binary, and the energy code of the mean distance
// from the middle of that range. Each sample position holds the lowest and the highest value
// alone once, then windows of random samples of every width follow.
TEST(WindowFacts, OfAUsualWindowAreThoseOfItsSamplesOneByOne) {
    const size_t size = SETTINGS.window_size;
    ASSERT_EQ(112u, size);
    std::vector<signed char> samples;
    for (const int extreme : {-128, 127, -1, 1}) {
        for (size_t at = 0; at < size; ++at) {
            std::vector<signed char> window(size, 0);
            window[at] = static_cast<signed char>(extreme);
            samples.insert(samples.end(), window.begin(), window.end());
        }
    }
    Sequence random{7};
    for (unsigned width = 1; width <= 256; width += 5) {
        const unsigned centre = random.next(257 - width);
        for (size_t i = 0; i < size; ++i) samples.push_back(static_cast<signed char>(centre + random.next(width) - 128));
    }
    const WindowSummary summary = summary_of(samples);
    const size_t windows = samples.size() / size;
    ASSERT_EQ(windows, summary.energies.size());
    for (size_t window = 0; window < windows; ++window) {
        int low = 255;
        int high = 0;
        for (size_t i = 0; i < size; ++i) {
            const int value = offset_binary(static_cast<unsigned char>(samples[window * size + i]));
            low = std::min(low, value);
            high = std::max(high, value);
        }
        const int middle = (low + high + 1) / 2;
        int deviation = 0;
        for (size_t i = 0; i < size; ++i)
            deviation += std::abs(offset_binary(static_cast<unsigned char>(samples[window * size + i])) - middle);
        const int energy = deviation == 0 ? 0 : code_of_mean(static_cast<double>(deviation) * (1.0 / 112));
        EXPECT_EQ(low, summary.lows[window]) << window;
        EXPECT_EQ(high, summary.highs[window]) << window;
        EXPECT_EQ(energy, summary.energies[window]) << window;
    }
}

// Usual windows two at a time in AVX2's vectors give the facts that the build for any x86-64
// processor gives: the windows of the test above, and random ones, in runs of even and odd length.
TEST(WindowFacts, OfTheWiderVectorsAreThoseOfAnyProcessor) {
    if (!processor_has_avx2()) GTEST_SKIP() << "the processor has no AVX2";
    const size_t size = SETTINGS.window_size;
    std::vector<unsigned char> bytes;
    for (const unsigned char extreme : {0x80, 0x7f, 0xff, 0x01}) {
        for (size_t at = 0; at < size; ++at) {
            std::vector<unsigned char> window(size, 0);
            window[at] = extreme;
            bytes.insert(bytes.end(), window.begin(), window.end());
        }
    }
    Sequence random{13};
    for (size_t i = 0; i < 3001 * size; ++i) bytes.push_back(static_cast<unsigned char>(random.next(1 + i / size % 256)));
    for (const size_t windows : {bytes.size() / size, bytes.size() / size - 1, size_t{1}}) {
        WindowSummary wide = start_window_summary(size, windows * size);
        WindowSummary baseline = start_window_summary(size, windows * size);
        open_whole_windows(wide, windows);
        open_whole_windows(baseline, windows);
        add_windows_at(wide, 0, bytes.data(), windows);
        baseline_add_windows_at(baseline, 0, bytes.data(), windows);
        EXPECT_EQ(baseline.lows, wide.lows) << windows;
        EXPECT_EQ(baseline.highs, wide.highs) << windows;
        EXPECT_EQ(baseline.energies, wide.energies) << windows;
    }
}

// The peak of a run of windows is its sample furthest from rest on either side, and 0 over no
// window; a run may reach past the summary's last window.
TEST(WindowsPeak, IsTheSampleFurthestFromRestOnEitherSide) {
    std::vector<signed char> samples(8 * SETTINGS.window_size, 0);
    samples[3 * SETTINGS.window_size + 40] = -100;
    samples[5 * SETTINGS.window_size + 7] = 50;
    samples[6 * SETTINGS.window_size + 111] = -128;
    const WindowSummary summary = summary_of(samples);
    EXPECT_EQ(128, windows_peak(summary, 0, 8));
    EXPECT_EQ(100, windows_peak(summary, 2, 4));
    EXPECT_EQ(100, windows_peak(summary, 3, 6));
    EXPECT_EQ(50, windows_peak(summary, 4, 6));
    EXPECT_EQ(128, windows_peak(summary, 6, 20));
    EXPECT_EQ(0, windows_peak(summary, 0, 3));
    EXPECT_EQ(0, windows_peak(summary, 5, 5));
}

// The summary of samples as plomclips makes it: where the quietest stretch shows a low room
// tone (or a loud tone that hisses and rumbles in turn), the windows' changes are counted in a
// second pass, and read again from the samples when they are asked for.
WindowSummary summary_with_changes(const std::vector<signed char>& samples, bool& low_tone) {
    WindowSummary summary = summary_of(samples);
    const NoiseSample sample = noise_sample(summary);
    const auto* bytes = reinterpret_cast<const unsigned char*>(samples.data());
    const std::vector<uint8_t> sample_changes =
        change_codes(bytes + sample.first_window * SETTINGS.window_size, sample.windows, SETTINGS.window_size);
    const bool low = is_low_tone(sample, sample_changes);
    low_tone = low || is_changing_tone(summary, sample, sample_changes);
    if (low_tone) {
        const auto read = [](void* context, uint64_t offset, unsigned char* to, size_t count) {
            const auto* from = static_cast<const unsigned char*>(context);
            std::copy(from + offset, from + offset + count, to);
            return true;
        };
        start_change_pass(summary, {read, const_cast<unsigned char*>(bytes)}, !low);
        for (size_t done = 0; done < samples.size();) {
            const size_t part = std::min<size_t>(samples.size() - done, 1000 + done % 77);
            add_samples(summary, bytes + done, part);
            done += part;
        }
        finish_window(summary);
    }
    return summary;
}

// The segments of samples as plomclips finds them: from the change verdicts made for the
// noise's levels.
std::vector<Segment> segments_with_changes(const std::vector<signed char>& samples, bool& low_tone) {
    WindowSummary summary = summary_with_changes(samples, low_tone);
    const NoiseLevels levels = noise_levels(summary, DEFAULT_THRESHOLD_DB);
    make_change_verdicts(summary, levels);
    return find_segments(summary, levels, SETTINGS);
}

struct ToneCase {
    const char* name;
    bool hiss;          // whether the tone hisses in every other stretch of 0.2 s, between its rumbles
    double least_rms;   // the tone's level at its quietest and loudest, in steps: it rises and
    double most_rms;    // falls over 2.5 s, as a room's noise does
    double held;        // the least share of each line, about its middle, that its voice windows hold
};

void PrintTo(const ToneCase& tone, std::ostream* out) { *out << tone.name; }

constexpr size_t TONE_PAUSE = 12128;  // samples, 1.1 s
constexpr size_t TONE_LINES = 6;

// TONE_LINES lines of a synthetic voice (0.6 s, peaks of 14 to 19 steps, each into voice)
// TONE_PAUSE samples apart over the tone.
std::vector<signed char> lines_over_tone(const ToneCase& tone, std::vector<std::vector<signed char>>& voice) {
    const size_t pause = TONE_PAUSE;
    const size_t lines = TONE_LINES;
    for (size_t line = 0; line < lines; ++line) {
        voice.push_back(synthetic_voice::voiced_line(120 + 10.0 * line, 1.0, 0.6, 14 + line, synthetic_voice::VOWEL_U));
    }
    const size_t total = pause + lines * (voice[0].size() + pause);
    Sequence random{5};
    std::vector<signed char> samples;
    double rumble = 0;
    double level = 0;
    for (size_t i = 0; i < total; ++i) {
        const double white = static_cast<double>(random.next(2001)) / 1000.0 - 1.0;
        rumble = 0.98 * rumble + 0.02 * white;
        const double t = static_cast<double>(i) / 11025;
        const double rms = tone.least_rms + (tone.most_rms - tone.least_rms) * (0.5 - 0.5 * std::cos(2 * 3.14159265 * t / 2.5));
        const bool hissing = tone.hiss && static_cast<int>(t / 0.2) % 2 == 1;
        // The rumble's RMS before its gain is about 0.08; the hiss's about 0.58. Where the tone
        // hisses, its rumble is half as loud as its hiss.
        level = hissing ? white * rms / 0.58 : rumble * rms / 0.08 / (tone.hiss ? 2 : 1);
        samples.push_back(static_cast<signed char>(std::lround(level)));
    }
    for (size_t line = 0; line < lines; ++line) {
        const size_t start = pause + line * (voice[0].size() + pause);
        for (size_t i = 0; i < voice[line].size(); ++i) {
            samples[start + i] = static_cast<signed char>(std::clamp(samples[start + i] + voice[line][i], -128, 127));
        }
    }
    return samples;
}

class RisingAndFallingTone : public testing::TestWithParam<ToneCase> {};

// Six lines of a synthetic voice (0.6 s, peaks of 14 to 19 steps) 1.1 s apart over a low
// rumble (noise below 60 Hz) that rises and falls, as loud as the lines by energy: each line
// stands clear of it by its change from sample to sample, and so is found where it lies, and
// the pauses, however loud the tone in them, are pauses.
TEST_P(RisingAndFallingTone, LinesAreFoundAndThePausesStayPauses) {
    const ToneCase& tone = GetParam();
    const size_t pause = TONE_PAUSE;
    const size_t lines = TONE_LINES;
    std::vector<std::vector<signed char>> voice;
    const std::vector<signed char> samples = lines_over_tone(tone, voice);
    bool low_tone = false;
    const std::vector<Segment> segments = segments_with_changes(samples, low_tone);
    EXPECT_TRUE(low_tone);
    ASSERT_EQ(lines, segments.size());
    const double window = static_cast<double>(SETTINGS.window_size);
    for (size_t line = 0; line < lines; ++line) {
        const double start = static_cast<double>(pause + line * (voice[0].size() + pause)) / window;
        const double end = start + static_cast<double>(voice[line].size()) / window;
        // The line fades in and out under the tone: its voice windows lie within it and hold
        // at least the middle share given of it.
        const double rim = (end - start) * (1 - tone.held) / 2;
        EXPECT_LE(start - 1, static_cast<double>(segments[line].first_window)) << line;
        EXPECT_GE(start + rim, static_cast<double>(segments[line].first_window)) << line;
        EXPECT_LE(end - rim, static_cast<double>(segments[line].last_window)) << line;
        EXPECT_GE(end + 1, static_cast<double>(segments[line].last_window)) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Floors, RisingAndFallingTone,
                         testing::Values(ToneCase{"LowRumble", false, 2.0, 6.0, 0.5},
                                         ToneCase{"SteadyLowRumble", false, 4.0, 4.0, 0.5},
                                         ToneCase{"LoudLowRumble", false, 4.0, 8.0, 0.5}),
                         [](const testing::TestParamInfo<ToneCase>& info) { return std::string(info.param.name); });

// Which floors have their changes read: a low rumble, and a loud tone that hisses with rumbles
// between; never digital silence, ±1 dither, mains hum or a DC offset, nor a hiss alone or a
// faint tone that hisses and rumbles.
struct ChangeFloorCase {
    const char* name;
    bool hiss;        // white noise, where there is rumble but in one stretch of 0.1 s in four
    bool rumble;      // noise below 60 Hz
    double rms;       // steps
    bool hum;         // 50 Hz of ±2 steps with ±1 dither
    int dc_offset;    // steps
    bool kept;        // whether the changes are read
    bool changing;    // whether as a tone that hisses and rumbles in turn
};

void PrintTo(const ChangeFloorCase& floor, std::ostream* out) { *out << floor.name; }

class ChangeFloors : public testing::TestWithParam<ChangeFloorCase> {};

TEST_P(ChangeFloors, AreReadOnlyWhereTheToneNeedsThem) {
    const ChangeFloorCase& floor = GetParam();
    Sequence random{3};
    std::vector<signed char> samples;
    double rumble = 0;
    for (size_t i = 0; i < 3 * 11025; ++i) {
        const double white = static_cast<double>(random.next(2001)) / 1000.0 - 1.0;
        rumble = 0.98 * rumble + 0.02 * white;
        const double t = static_cast<double>(i) / 11025;
        const bool hissing = floor.hiss && (!floor.rumble || static_cast<int>(t / 0.1) % 4 != 0);
        // The rumble's RMS before its gain is about 0.08; the hiss's about 0.58.
        double level = hissing ? white * floor.rms / 0.58 : floor.rumble ? rumble * floor.rms / 0.08 : 0;
        if (floor.hum) level += 2 * std::sin(2 * 3.14159265 * 50 * t) + static_cast<double>(random.next(3)) - 1;
        samples.push_back(static_cast<signed char>(std::clamp<long>(std::lround(level) + floor.dc_offset, -128, 127)));
    }
    bool kept = false;
    const WindowSummary summary = summary_with_changes(samples, kept);
    EXPECT_EQ(floor.kept, kept);
    EXPECT_EQ(floor.changing, summary.changing_tone);
}

INSTANTIATE_TEST_SUITE_P(
    Floors, ChangeFloors,
    testing::Values(ChangeFloorCase{"DigitalSilence", false, false, 0, false, 0, false, false},
                    ChangeFloorCase{"DigitalSilenceDcPlus12", false, false, 0, false, 12, false, false},
                    ChangeFloorCase{"Dither", true, false, 0.58, false, 0, false, false},
                    ChangeFloorCase{"DitherDcMinus20", true, false, 0.58, false, -20, false, false},
                    ChangeFloorCase{"Hum50HzDcMinus7", false, false, 0, true, -7, false, false},
                    ChangeFloorCase{"LoudHiss", true, false, 4, false, 0, false, false},
                    ChangeFloorCase{"LowRumble", false, true, 4, false, 0, true, false},
                    ChangeFloorCase{"LoudHissAndRumble", true, true, 4, false, -3, true, true},
                    ChangeFloorCase{"FaintHissAndRumble", true, true, 1, false, 0, false, false}),
    [](const testing::TestParamInfo<ChangeFloorCase>& info) { return std::string(info.param.name); });

// The change verdicts answer every window as its change read again does, for the levels they
// were made for, and leave the windows to their changes for levels that differ in any of the
// four that the verdicts answer for.
TEST_P(RisingAndFallingTone, ChangeVerdictsAnswerAsTheChangesDo) {
    std::vector<std::vector<signed char>> voice;
    const std::vector<signed char> samples = lines_over_tone(GetParam(), voice);
    bool low_tone = false;
    WindowSummary summary = summary_with_changes(samples, low_tone);
    const NoiseLevels levels = noise_levels(summary, DEFAULT_THRESHOLD_DB);
    ASSERT_LE(levels.change_voice, 255);
    ASSERT_TRUE(verdicts_answer(summary, levels));  // made by the reading of the levels
    summary.change_verdicts = {};
    std::vector<NoiseLevels> asked(5, levels);
    asked[1].change_quiet -= 2;
    asked[2].change_voice += 2;
    asked[3].energy_quiet_low = levels.energy_floor;
    asked[4].energy_voice_low = levels.energy_floor;
    const size_t windows = summary.energies.size();
    // Each window's verdicts, for each of the levels asked, from its change read again.
    std::vector<std::vector<std::pair<bool, bool>>> read(asked.size());
    for (size_t i = 0; i < asked.size(); ++i) {
        for (size_t window = 0; window < windows; ++window)
            read[i].emplace_back(is_quiet(summary, asked[i], window), is_voice_by_change(summary, asked[i], window));
    }
    make_change_verdicts(summary, levels);
    ASSERT_FALSE(summary.change_verdicts.bits.empty());
    for (size_t i = 0; i < asked.size(); ++i) {
        size_t differ = 0;  // windows whose verdicts differ from those for the levels
        for (size_t window = 0; window < windows; ++window) {
            EXPECT_EQ(read[i][window].first, is_quiet(summary, asked[i], window)) << i << " " << window;
            EXPECT_EQ(read[i][window].second, is_voice_by_change(summary, asked[i], window)) << i << " " << window;
            differ += read[i][window] != read[0][window];
        }
        if (i > 0) {
            EXPECT_GT(differ, 0u) << i;
        }
    }
}

// Room tone that swings every two windows (a, peak 2 and energy code 30; b, peak 4 and code 36)
// leaves no lull, and so no pause; two lines (V, peak 30 and code 60) each trail a faint rim of
// 0.3 s (r, peak 6 and code 40: above the tone, yet voice by no levels), and a faint line (w,
// peak 9 and code 45) lies between two stretches of tone. The noise is read again from the
// stretches far from the voice, past the rims, and so the faint line stands clear of it.
TEST(Segments, AFaintLineStandsClearOfANoiseReadPastTheRimsOfTheLines) {
    std::string tone;
    while (tone.size() < 80) tone += "aabb";
    const std::string rimmed_line = std::string(30, 'V') + std::string(30, 'r');
    const std::string windows = tone + rimmed_line + tone + rimmed_line + tone + std::string(30, 'w') + tone;
    const WindowSummary summary =
        summary_of_windows(windows, {{'a', 2, 30}, {'b', 4, 36}, {'V', 30, 60}, {'r', 6, 40}, {'w', 9, 45}}, {});
    const std::vector<Segment> segments = find_segments(summary, noise_levels(summary, DEFAULT_THRESHOLD_DB), SETTINGS);
    ASSERT_EQ(3u, segments.size());
    EXPECT_EQ(windows.find('w'), segments[2].first_window);
    EXPECT_EQ(windows.rfind('w'), segments[2].last_window);
}

// A line's first and last voice window, with clicks and bursts near it.
struct ClickCase {
    const char* name;
    std::string windows;
    size_t first_window;
    size_t last_window;
};

void PrintTo(const ClickCase& click, std::ostream* out) { *out << click.name; }

class Clicks : public testing::TestWithParam<ClickCase> {};

// A click parted from the voice by more quiet than an edge crosses (0.1 s), though less than
// a pause, is no part of the line, nor is a click between quiet windows its voice; a burst
// of sound is.
TEST_P(Clicks, AcrossAQuietStretchAreNoPartOfTheLine) {
    const std::vector<Segment> segments = segments_of(GetParam().windows);
    ASSERT_EQ(1u, segments.size());
    EXPECT_EQ(GetParam().first_window, segments[0].first_window);
    EXPECT_EQ(GetParam().last_window, segments[0].last_window);
}

const std::string LINE(30, 'V');
const std::string APART(15, '.');  // 0.15 s
const std::string NEAR(5, '.');    // 0.05 s
const std::string FAR(25, '.');    // 0.25 s, less than a pause

INSTANTIATE_TEST_SUITE_P(
    InRoomTone, Clicks,
    testing::Values(ClickCase{"BeforeTheLine", APART + "c" + APART + LINE + APART, 31, 60},
                    ClickCase{"AfterTheLine", APART + LINE + APART + "cc" + APART, 15, 44},
                    ClickCase{"OnBothSides", "c" + APART + "c" + APART + LINE + APART + "c" + APART, 32, 61},
                    // The line's voice ends before it; its edge reaches it (FaintEdges).
                    ClickCase{"NextToTheLine", APART + LINE + NEAR + "c" + APART, 15, 44},
                    ClickCase{"BurstApart", APART + LINE + APART + "bb" + APART, 15, 61},
                    // 0.25 s away a burst alone is no word's last sound, but
                    // one that rises out of fainter sound is.
                    ClickCase{"BurstFarApart", APART + LINE + FAR + "bb" + APART, 15, 44},
                    ClickCase{"BurstInFainterSoundFarApart", APART + LINE + FAR + "rrbrr" + APART, 15, 72}),
    [](const auto& info) { return std::string(info.param.name); });

// Windows of recorded room tone that is near digital silence beside the line though louder
// elsewhere in the source: V voice (energy code 60), a dot the near-silent tone (code 20,
// peak 1), n its louder stretches (code 30, peak 4, within what most pauses' windows reach),
// f a faint onset or tail (code 36, peak 5): quiet by the floor of the whole source, yet
// clear of the tone beside it; g and h fainter tails beside the louder tone, 4 codes (3 dB)
// and 3 codes above it (codes 34 and 33, peak 5); c a click (code 40, a mean magnitude of 2
// steps, peak 30).
// The first and last window that the edge search reaches, where the noise's own clicks peak
// as given.
struct EdgeCase {
    const char* name;
    std::string windows;
    size_t first_window;
    size_t last_window;
    int noise_click_peak = 0;  // the peak of the clicks of the noise itself; 0 where it has none
};

void PrintTo(const EdgeCase& edge, std::ostream* out) { *out << edge.name; }

class FaintEdges : public testing::TestWithParam<EdgeCase> {};

TEST_P(FaintEdges, AreFollowedPastTheQuietWhereTheyStandClearOfTheToneBesideThem) {
    const WindowSummary summary = summary_of_windows(
        GetParam().windows, {{'V', 50, 60}, {'c', 30, 40}, {'f', 5, 36}, {'g', 5, 34}, {'h', 5, 33}, {'n', 4, 30}},
        {'.', 1, 20});
    NoiseLevels levels = made_up_levels({1, 10, 11, 11}, {37, 38, 45, 45, 31});
    levels.click_peak = GetParam().noise_click_peak;
    const std::vector<Segment> segments = find_segments(summary, levels, SETTINGS);
    ASSERT_EQ(1u, segments.size());
    const EdgeSearch start = edge_search(summary, levels, segments, 0, Edge::start);
    const EdgeSearch end = edge_search(summary, levels, segments, 0, Edge::end);
    EXPECT_EQ(GetParam().first_window * SETTINGS.window_size, start.begin);
    EXPECT_EQ((GetParam().last_window + 1) * SETTINGS.window_size, end.end);
}

const std::string VOICE(30, 'V');
const std::string TONE(20, '.');  // 0.2 s, more quiet than the edge search crosses alone

INSTANTIATE_TEST_SUITE_P(
    RoomTone, FaintEdges,
    testing::Values(EdgeCase{"FaintTail", TONE + VOICE + TONE + "fffff" + TONE, 20, 74},
                    EdgeCase{"FaintOnset", TONE + "ffff" + TONE + VOICE + TONE, 20, 73},
                    EdgeCase{"LouderToneIsNoTail", TONE + VOICE + TONE + "nnnnn" + TONE, 20, 49},
                    // Beside the louder tone a tail must stand 3 dB clear of it.
                    EdgeCase{"TailThreeDecibelsClearOfTheToneBeside",
                             TONE + VOICE + std::string(10, 'n') + "ggggg" + std::string(30, 'n'), 20, 64},
                    EdgeCase{"TailLessClearOfTheToneBesideIsNone",
                             TONE + VOICE + std::string(10, 'n') + "hhhhh" + std::string(30, 'n'), 20, 49},
                    EdgeCase{"OneFaintWindowIsNoTail", TONE + VOICE + TONE + "f" + TONE, 20, 49},
                    EdgeCase{"ToneSwellingAsLoudOnTheWayIsNoTail",
                             TONE + VOICE + ".........." + "f.f..f.f.." + "fff" + TONE, 20, 49},
                    // A click like those of the noise is the noise's, however near.
                    EdgeCase{"NoisesClickApartIsNoTail", TONE + VOICE + "......." + "c" + TONE, 20, 49, 30},
                    EdgeCase{"NoisesClickApartIsNoOnset", TONE + "c" + "......." + VOICE + TONE, 28, 57, 30},
                    EdgeCase{"NoisesClickNextToTheVoiceIsNoTail", TONE + VOICE + ".." + "c" + TONE, 20, 49, 30},
                    // A louder one near the voice is the line's own: a lip, a burst.
                    EdgeCase{"LouderClickApartIsFollowed", TONE + VOICE + "......." + "c" + TONE, 20, 57, 20},
                    EdgeCase{"ClickNextToTheVoiceIsFollowed", TONE + VOICE + ".." + "c" + TONE, 20, 52}),
    [](const auto& info) { return std::string(info.param.name); });

// An edge refined to the sample in a stretch of 40 samples from sample 1000, resting at a DC
// offset of 3, whose outermost 16 samples are its outermost window: the first (at the start)
// or the last (at the end) sample further from rest than the noise's peak of 2, unless that
// lies past the outermost window, which is not noise.
struct RefineCase {
    const char* name;
    Edge edge;
    std::vector<size_t> loud;  // the samples at 3 + 5 steps, where the others rest at 3
    uint64_t refined;
};

void PrintTo(const RefineCase& refine, std::ostream* out) { *out << refine.name; }

class Refined : public testing::TestWithParam<RefineCase> {};

TEST_P(Refined, EdgesLieAtTheOutermostSampleBeyondTheNoise) {
    std::vector<unsigned char> stretch(40, 3);
    stretch[0] = stretch[39] = 3 + 2;  // as far from rest as the noise reaches: noise
    for (const size_t loud : GetParam().loud) stretch[loud] = 3 + 5;
    EdgeSearch search;
    search.edge = GetParam().edge;
    search.begin = 1000;
    search.end = 1040;
    search.resting_twice = 256 + 2 * 3;
    search.noise_peak = 2;
    search.outer_window = 16;
    EXPECT_EQ(GetParam().refined, refine_edge(search, stretch.data()));
}

INSTANTIATE_TEST_SUITE_P(Stretches, Refined,
                         testing::Values(RefineCase{"StartAtTheFirstLoudSample", Edge::start, {7, 9, 30}, 1007},
                                         RefineCase{"StartNeverInsideTheOuterWindow", Edge::start, {20, 30}, 1000},
                                         RefineCase{"StartAtTheStretchWhereNoneIsLoud", Edge::start, {}, 1000},
                                         RefineCase{"EndOnePastTheLastLoudSample", Edge::end, {5, 28, 30}, 1031},
                                         RefineCase{"EndNeverInsideTheOuterWindow", Edge::end, {9, 20}, 1040},
                                         RefineCase{"EndAtTheStretchWhereNoneIsLoud", Edge::end, {}, 1040}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
