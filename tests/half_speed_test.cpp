// The half-speed guess on lines in memory: a voice of harmonics under formants, and the same
// voice an octave down with its formants and twice as slow, as a line recorded at twice the
// rate plays.

#include "clips/half_speed.h"

#include "clips/detector.h"
#include "clips/half_speed/shared.h"
#include "platform/portable_math.h"

#include "tests/synthetic_voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using synthetic_voice::voiced_line;
using synthetic_voice::whispered_line;
constexpr double RATE = synthetic_voice::VOICE_RATE;

// The line's measures, as plomclips takes them: its frames' pitch and spectrum, and its
// syllables from its windows' energy; and its spectrum's envelope, which is compared with
// the speaker's.
LineVoice voice_of(const std::vector<signed char>& line, Envelope& envelope) {
    const auto* samples = reinterpret_cast<const unsigned char*>(line.data());
    std::vector<unsigned char> frames;
    FramePeriods periods;
    const auto measure = [&](const std::vector<uint64_t>& starts) {
        const size_t at = frames.size();
        for (const uint64_t start : starts) frames.insert(frames.end(), samples + start, samples + start + VOICE_FRAME);
        add_frame_periods(frames.data() + at, starts.size(), PauseNoise{}, periods);
    };
    measure(voice_frame_starts(0, line.size()));
    if (needs_frames_between(periods)) measure(voice_frames_between(0, line.size()));
    LineVoice voice = line_pitch(periods);
    const VoicePower power = voice_power(frames.data(), voice, PauseNoise{});
    voice.spectral_centroid = spectral_centroid(power);
    envelope = spectrum_envelope(power);
    const DetectorSettings settings =
        detector_settings(11025, DEFAULT_THRESHOLD_DB, DEFAULT_SHORTEST_PAUSE, DEFAULT_SHORTEST_LINE, DEFAULT_PADDING);
    WindowSummary summary = start_window_summary(settings.window_size, line.size());
    add_samples(summary, samples, line.size());
    finish_window(summary);
    voice.syllable_rate = syllable_rate(summary.energies.data(), summary.energies.size());
    return voice;
}

LineVoice voice_of(const std::vector<signed char>& line) {
    Envelope envelope;
    return voice_of(line, envelope);
}

// A vowel between two stretches of whisper, as in a letter said with a fricative: few of its
// frames are voiced.
std::vector<signed char> mostly_whispered(const std::vector<signed char>& vowel) {
    const std::vector<signed char> whisper = whispered_line(0.3, 20);
    std::vector<signed char> line;
    line.reserve(2 * whisper.size() + vowel.size());
    for (const std::vector<signed char>* part : {&whisper, &vowel, &whisper}) {
        for (const signed char sample : *part) line.push_back(sample);
    }
    return line;
}

enum class Kind {
    normal,
    half_speed,
    raised,
    lower_voice,
    whisper,
    short_half_speed,
    very_short_half_speed,
    short_lower_voice,
    dark_at_pace
};

struct GuessCase {
    const char* name;
    std::vector<Kind> lines;
};

void PrintTo(const GuessCase& guess, std::ostream* out) { *out << guess.name; }

constexpr Kind N = Kind::normal;
constexpr Kind H = Kind::half_speed;
constexpr Kind R = Kind::raised;
constexpr Kind L = Kind::lower_voice;
constexpr Kind W = Kind::whisper;
constexpr Kind S = Kind::short_half_speed;
constexpr Kind V = Kind::very_short_half_speed;
constexpr Kind T = Kind::short_lower_voice;
constexpr Kind D = Kind::dark_at_pace;

const std::vector<GuessCase> GUESS_CASES = {
    {"TwoOfTenAtHalfSpeed", {N, N, H, N, N, N, N, H, N, N}},
    {"AllOneRate", {N, N, N, N, N, N, N, N, N, N}},
    {"WhisperedLineStaysUnmarked", {N, N, H, N, W, N, N, H, N, N, W}},
    // Four voiced lines tell too little of the speaker.
    {"TooFewVoicedLines", {N, H, N, W, W, N}},
    // A man's lines among a woman's: an octave lower, but the formants barely so.
    {"AnotherLowerVoice", {N, N, L, N, N, N, L, N, N, N}},
    // Four lines of the other voice: one group as low as lines at half speed, but its formants
    // and syllables are not.
    {"AnotherLowerVoiceInMany", {N, L, N, L, N, L, N, L, N, N}},
    // Five of twelve lines at half speed pull the middle of all lines' pitch down to the
    // speaker's lowest; three lines spoken up by 0.65 octave, far above that, are still the speaker's.
    {"FiveOfTwelveAtHalfSpeed", {N, R, H, H, N, N, R, H, H, N, R, H}},
    // A short line, three of its first sixteen frames voiced, has the sixteen between them read
    // too and a sure pitch from all: marked alone as in a group, and another voice's is not.
    {"ShortLineAtHalfSpeedInAGroup", {N, N, H, N, S, N, N, H, N, N}},
    {"ShortLineAtHalfSpeedAlone", {N, N, N, N, S, N, N, N, N, N}},
    {"ShortLineOfAnotherVoiceInAGroup", {N, N, H, N, T, N, N, H, N, N}},
    // A line too short for a sure pitch even so (two frames) is marked within a group at
    // half speed, where its envelope lies an octave down too; not alone.
    {"VeryShortLineAtHalfSpeedInAGroup", {N, N, H, N, V, N, N, H, N, N}},
    {"VeryShortLineAtHalfSpeedAlone", {N, N, N, N, V, N, N, N, N, N}},
    // One line alone an octave down in pitch and formants but at the speaker's pace: its
    // spectrum alone is not low enough, but its envelope lies an octave down as no other
    // voice's does, and marks it.
    {"LoneDarkLineAtTheSpeakersPace", {N, N, N, N, D, N, N, N, N, N}},
};

class HalfSpeedGuess : public testing::TestWithParam<GuessCase> {};

TEST_P(HalfSpeedGuess, MarksTheLinesAtHalfSpeedOnly) {
    std::vector<LineVoice> voices;
    std::vector<Envelope> envelopes(GetParam().lines.size());
    std::vector<bool> expected;
    for (size_t i = 0; i < GetParam().lines.size(); ++i) {
        const Kind kind = GetParam().lines[i];
        // Each line its own pitch, length and level, as a speaker's lines differ.
        const double pitch = 200 + 9 * static_cast<double>(i % 5);
        const double seconds = 0.5 + 0.07 * static_cast<double>(i % 4);
        const double amplitude = 40 + 8 * static_cast<double>(i % 3);
        switch (kind) {
            case Kind::normal:
                voices.push_back(voice_of(voiced_line(pitch, 1, seconds, amplitude), envelopes[i]));
                break;
            case Kind::half_speed:
                voices.push_back(voice_of(voiced_line(pitch / 2, 0.5, 2 * seconds, amplitude), envelopes[i]));
                break;
            case Kind::raised:  // the speaker's own voice, spoken up
                voices.push_back(voice_of(voiced_line(pitch * std::exp2(0.65), 1, seconds, amplitude), envelopes[i]));
                break;
            case Kind::lower_voice:
                voices.push_back(voice_of(voiced_line(pitch / 2, 0.85, seconds, amplitude), envelopes[i]));
                break;
            case Kind::whisper:
                voices.push_back(voice_of(whispered_line(seconds, amplitude), envelopes[i]));
                break;
            case Kind::short_half_speed:
                voices.push_back(
                    voice_of(mostly_whispered(voiced_line(pitch / 2, 0.5, 0.15, amplitude)), envelopes[i]));
                break;
            case Kind::very_short_half_speed:
                voices.push_back(
                    voice_of(mostly_whispered(voiced_line(pitch / 2, 0.5, 0.07, amplitude)), envelopes[i]));
                break;
            case Kind::dark_at_pace:
                voices.push_back(voice_of(voiced_line(pitch / 2, 0.5, seconds, amplitude), envelopes[i]));
                break;
            case Kind::short_lower_voice:
                voices.push_back(
                    voice_of(mostly_whispered(voiced_line(pitch / 2, 0.85, 0.15, amplitude)), envelopes[i]));
                break;
        }
        const auto half_speed_lines = std::count(GetParam().lines.begin(), GetParam().lines.end(), H);
        expected.push_back(
            (((kind == Kind::half_speed || kind == Kind::dark_at_pace || kind == Kind::short_half_speed) &&
              std::string(GetParam().name) != "TooFewVoicedLines") ||
             (kind == Kind::very_short_half_speed && half_speed_lines >= 2)));
    }
    const PitchGroups groups = pitch_groups(voices);
    std::vector<Envelope> own;
    for (const size_t i : groups.own) own.push_back(envelopes[i]);
    for (const std::vector<size_t>* compared : {&groups.low, &groups.unsure_low}) {
        for (const size_t i : *compared) voices[i].envelope_shift = envelope_shift(envelopes[i], own);
    }
    EXPECT_EQ(expected, half_speed_marks(voices, groups));
}

INSTANTIATE_TEST_SUITE_P(Lines, HalfSpeedGuess, testing::ValuesIn(GUESS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Within a group at half speed, a low line whose envelope lies shifted is marked where its
// measures together lie 0.8 octave low, where one whose envelope does not needs 1.2, and one of
// unsure pitch is marked only with its envelope shifted (below zero). Outside a group only an
// envelope shifted 15 or more below zero marks the line, and only with a sure pitch. The
// measures are set by hand: six lines of the speaker's own, two clearly at half speed, and the
// line judged, 0.6 octave low in pitch and 0.2 in spectrum, at the speaker's pace.
struct VerdictCase {
    const char* name;
    double envelope_shift;
    uint32_t voiced;
    bool in_a_group;
    bool marked;
};

void PrintTo(const VerdictCase& verdict, std::ostream* out) { *out << verdict.name; }

class HalfSpeedVerdict : public testing::TestWithParam<VerdictCase> {};

TEST_P(HalfSpeedVerdict, AShiftedEnvelopeNeedsLessOfADrop) {
    const auto line = [](double octaves_down, double spectrum_down, double rate_down, double shift, uint32_t voiced) {
        LineVoice voice;
        voice.pitch = 200 / RATE * std::exp2(-octaves_down);
        voice.voiced = voiced;
        voice.spectral_centroid = 0.1 * std::exp2(-spectrum_down);
        voice.syllable_rate = 0.05 * std::exp2(-rate_down);
        voice.envelope_shift = shift;
        return voice;
    };
    const uint32_t all_voiced = 0xffff;
    std::vector<LineVoice> voices(6, line(0, 0, 0, 0, all_voiced));
    for (int i = 0; i < (GetParam().in_a_group ? 2 : 0); ++i) voices.push_back(line(1, 1, 1, -20, all_voiced));
    voices.push_back(line(0.6, 0.2, 0, GetParam().envelope_shift, GetParam().voiced));
    const std::vector<bool> marks = half_speed_marks(voices, pitch_groups(voices));
    EXPECT_EQ(GetParam().marked, marks.back());
    if (GetParam().in_a_group) {
        EXPECT_TRUE(marks[6] && marks[7]);
    }
}

// Three voiced frames make an unsure pitch, sixteen a sure one.
INSTANTIATE_TEST_SUITE_P(Lines, HalfSpeedVerdict,
                         testing::Values(VerdictCase{"ShiftedInAGroup", -8, 0xffff, true, true},
                                         VerdictCase{"SlightlyShiftedInAGroup", -1, 0xffff, true, true},
                                         VerdictCase{"UnshiftedInAGroup", 3, 0xffff, true, false},
                                         VerdictCase{"UnsurePitchShiftedInAGroup", -8, 0x0007, true, true},
                                         VerdictCase{"UnsurePitchUnshiftedInAGroup", 3, 0x0007, true, false},
                                         VerdictCase{"ShiftedAlone", -8, 0xffff, false, false},
                                         VerdictCase{"NearlyFarShiftedAlone", -14, 0xffff, false, false},
                                         VerdictCase{"FarShiftedAlone", -16, 0xffff, false, true},
                                         VerdictCase{"UnsurePitchFarShiftedAlone", -16, 0x0007, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pitch glides up by a fifth over the line: the line's pitch lies within the glide, not
// an octave off it.
TEST(HalfSpeedVoice, PitchOfAVoicedLineAndNoneOfAWhisper) {
    const double voiced = voice_of(voiced_line(210, 1, 0.6, 50)).pitch * RATE;
    EXPECT_GE(voiced, 210);
    EXPECT_LE(voiced, 252);
    const double low = voice_of(voiced_line(55, 0.5, 1.2, 50)).pitch * RATE;
    EXPECT_GE(low, 55);
    EXPECT_LE(low, 66);
    EXPECT_EQ(0, voice_of(whispered_line(0.6, 50)).pitch);
}

// Energy codes of windows: peaks 6 dB (8 codes) clear of the dips on both sides are
// syllables, counted over the windows within 20 dB (27 codes) of the loudest.
TEST(HalfSpeedVoice, SyllablesArePeaksClearOfTheirDips) {
    // Over three windows: three peaks of 270 with dips of 90 between them, and 7 windows above 189.
    const std::vector<uint8_t> three = {0, 90, 90, 90, 30, 30, 30, 90, 90, 90, 30, 30, 30, 90, 90, 90, 0};
    EXPECT_DOUBLE_EQ(3.0 / 7, syllable_rate(three.data(), three.size()));
    // A dip of 15 between two peaks alike is one syllable.
    const std::vector<uint8_t> shallow = {0, 90, 90, 90, 85, 85, 85, 90, 90, 90, 0};
    EXPECT_DOUBLE_EQ(1.0 / 7, syllable_rate(shallow.data(), shallow.size()));
    const std::vector<uint8_t> two = {90, 90};
    EXPECT_EQ(0, syllable_rate(two.data(), two.size()));
}

// Against the speaker's lines' envelopes, a line with its formants an octave down matches far
// better taken an octave up than as it stands, far enough to mark it alone; one of another
// voice, its formants barely lower, lies near zero, and another of the speaker's own above it.
TEST(HalfSpeedVoice, EnvelopeOfALineAtHalfSpeedMatchesTheSpeakersAnOctaveUp) {
    std::vector<Envelope> own(5);
    for (size_t i = 0; i < own.size(); ++i) {
        voice_of(voiced_line(200 + 9 * static_cast<double>(i), 1, 0.5 + 0.07 * static_cast<double>(i), 45), own[i]);
    }
    const auto shift = [&](const std::vector<signed char>& line) {
        Envelope envelope;
        voice_of(line, envelope);
        return envelope_shift(envelope, own);
    };
    const double half_speed = shift(voiced_line(105, 0.5, 1.2, 45));
    const double lower_voice = shift(voiced_line(105, 0.85, 0.6, 45));
    const double own_voice = shift(voiced_line(215, 1, 0.6, 45));
    EXPECT_LT(half_speed, -15);
    EXPECT_GT(lower_voice, -5);
    EXPECT_GT(own_voice, 0);
}

// A speaker's lines of three vowels, whose envelopes differ more than a voice's from another's:
// a line of one of them at half speed matches the speaker's lines of its vowel an octave up, far
// enough to mark it alone; a line of the speaker's own matches its like as it stands; and one of
// another voice, its formants barely lower, lies short of marking it alone, which against the
// speaker's median envelope the vowel i does not.
TEST(HalfSpeedVoice, EnvelopeOfAVowelAtHalfSpeedMatchesTheSpeakersLinesOfItsVowelAnOctaveUp) {
    const synthetic_voice::Vowel vowels[] = {synthetic_voice::VOWEL_A, synthetic_voice::VOWEL_I,
                                             synthetic_voice::VOWEL_U};
    std::vector<Envelope> own(6);
    for (size_t i = 0; i < own.size(); ++i) {
        const double seconds = 0.5 + 0.07 * static_cast<double>(i);
        voice_of(voiced_line(200 + 9 * static_cast<double>(i), 1, seconds, 45, vowels[i % 3]), own[i]);
    }
    const auto shift = [&](const std::vector<signed char>& line) {
        Envelope envelope;
        voice_of(line, envelope);
        return envelope_shift(envelope, own);
    };
    for (const synthetic_voice::Vowel& vowel : vowels) {
        EXPECT_LT(shift(voiced_line(105, 0.5, 1.2, 45, vowel)), -15);
        EXPECT_GT(shift(voiced_line(215, 1, 0.6, 45, vowel)), 0);
        EXPECT_GT(shift(voiced_line(105, 0.85, 0.6, 45, vowel)), -15);
    }
}

TEST(HalfSpeedVoice, FramesAreBoundedAndSpreadOverTheLine) {
    EXPECT_TRUE(voice_frame_starts(100, VOICE_FRAME - 1).empty());
    EXPECT_EQ(std::vector<uint64_t>{100}, voice_frame_starts(100, VOICE_FRAME));
    EXPECT_TRUE(voice_frames_between(100, VOICE_FRAME).empty());
    const std::vector<uint64_t> starts = voice_frame_starts(1000, 1000000);
    ASSERT_EQ(FIRST_VOICE_FRAMES, starts.size());
    EXPECT_LT(starts.front(), 1000 + 1000000 / FIRST_VOICE_FRAMES);
    EXPECT_GT(starts.back() + VOICE_FRAME, 1000 + 1000000 - 1000000 / FIRST_VOICE_FRAMES);
    EXPECT_LE(starts.back() + VOICE_FRAME, 1000u + 1000000u);
    // The frames between lie one at the line's start and one between each two of the first.
    const std::vector<uint64_t> between = voice_frames_between(1000, 1000000);
    ASSERT_EQ(FIRST_VOICE_FRAMES, between.size());
    EXPECT_EQ(1000u, between.front());
    for (size_t k = 1; k < FIRST_VOICE_FRAMES; ++k) {
        EXPECT_LT(starts[k - 1], between[k]);
        EXPECT_LT(between[k], starts[k]);
    }
}

// Frames of every kind the stage meets: voiced lines high and low, a whisper, silence, a
// constant offset, samples at both ends of the range, and noise of every byte.
std::vector<std::vector<unsigned char>> sample_frames() {
    std::vector<std::vector<signed char>> lines = {voiced_line(210, 1, 0.3, 50), voiced_line(55, 0.5, 0.3, 90),
                                                   voiced_line(640, 1, 0.3, 127), whispered_line(0.3, 40)};
    std::vector<std::vector<unsigned char>> frames;
    for (const std::vector<signed char>& line : lines) {
        for (size_t start = 0; start + VOICE_FRAME <= line.size(); start += 700) {
            frames.emplace_back(line.begin() + static_cast<std::ptrdiff_t>(start),
                                line.begin() + static_cast<std::ptrdiff_t>(start + VOICE_FRAME));
        }
    }
    frames.emplace_back(VOICE_FRAME, 0);
    frames.emplace_back(VOICE_FRAME, 5);
    std::vector<unsigned char> extremes(VOICE_FRAME);
    for (size_t i = 0; i < VOICE_FRAME; ++i) extremes[i] = (i / 3) % 2 == 0 ? 0x80 : 0x7f;
    frames.push_back(extremes);
    std::mt19937 random(32);
    for (int k = 0; k < 40; ++k) {
        std::vector<unsigned char> noise(VOICE_FRAME);
        for (unsigned char& byte : noise) byte = static_cast<unsigned char>(random());
        frames.push_back(noise);
    }
    return frames;
}

// The power spectrum as the textbook's iterative radix-2 transform works it out: the windowed
// samples in bit-reversed order, then every span's butterflies in turn, in place.
std::array<double, SPECTRUM_BINS> textbook_spectrum(const unsigned char* frame) {
    double sum = 0;
    for (size_t i = 0; i < VOICE_FRAME; ++i) sum += static_cast<signed char>(frame[i]);
    const double mean = sum / VOICE_FRAME;
    double real[VOICE_FRAME];
    double imaginary[VOICE_FRAME] = {};
    for (size_t i = 0; i < VOICE_FRAME; ++i) {
        size_t reversed = 0;
        for (size_t bit = 1, mirror = VOICE_FRAME / 2; bit < VOICE_FRAME; bit <<= 1, mirror >>= 1) {
            if ((i & bit) != 0) reversed |= mirror;
        }
        const double hann = 0.5 - 0.5 * cosine_of_turns(static_cast<double>(i) / (VOICE_FRAME - 1));
        real[reversed] = (static_cast<signed char>(frame[i]) - mean) * hann;
    }
    for (size_t span = 2; span <= VOICE_FRAME; span <<= 1) {
        for (size_t first = 0; first < VOICE_FRAME; first += span) {
            for (size_t k = 0; k < span / 2; ++k) {
                const double turns = static_cast<double>(k * (VOICE_FRAME / span)) / VOICE_FRAME;
                const double c = cosine_of_turns(turns);
                const double d = -sine_of_turns(turns);
                const size_t even = first + k;
                const size_t odd = even + span / 2;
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

std::vector<uint64_t> bits_of(const std::array<double, SPECTRUM_BINS>& power) {
    std::vector<uint64_t> bits;
    for (const double value : power) bits.push_back(std::bit_cast<uint64_t>(value));
    return bits;
}

// The transform takes the first two spans together, without the products whose twiddle
// factors are 1 and -i, and the last span only as far as the bins it gives: the power comes
// out the same to the last bit as the textbook's, in both builds.
TEST(HalfSpeedBuilds, TransformGivesTheTextbooksBits) {
    size_t frame = 0;
    for (const std::vector<unsigned char>& samples : sample_frames()) {
        const std::vector<uint64_t> textbook = bits_of(textbook_spectrum(samples.data()));
        EXPECT_EQ(textbook, bits_of(baseline_frame_spectrum(samples.data()))) << "frame " << frame;
        EXPECT_EQ(textbook, bits_of(frame_spectrum(samples.data()))) << "frame " << frame;
        ++frame;
    }
}

// The pitch search built for AVX2 finds the same period, to the last bit, as the build for
// any processor.
TEST(HalfSpeedBuilds, PitchSearchOnWideVectorsGivesTheSameBits) {
    if (!processor_has_avx2()) GTEST_SKIP() << "the processor has no AVX2";
    size_t frame = 0;
    size_t voiced = 0;
    for (const std::vector<unsigned char>& samples : sample_frames()) {
        for (const double noise : {0.0, 4.0}) {
            const double period = baseline_frame_period(samples.data(), noise);
            EXPECT_EQ(std::bit_cast<uint64_t>(period), std::bit_cast<uint64_t>(frame_period(samples.data(), noise)))
                << "frame " << frame;
            voiced += period > 0;
        }
        ++frame;
    }
    // Frames of both kinds were compared.
    EXPECT_GT(voiced, 10u);
    EXPECT_LT(voiced, 2 * frame - 10);
}

}  // namespace
