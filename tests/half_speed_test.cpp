// The half-speed guess on lines in memory: a voice of harmonics under formants, and the same
// voice an octave down with its formants and twice as slow, as a line recorded at twice the
// rate plays. And its steps on their own: a frame's noise and spectrum, the source's noise,
// the pitch over mains hum and between the lags, the pitch groups and the verdict at their
// bounds; and the transform and the pitch search of both builds, to the last bit.

#include "clips/half_speed.h"

#include "clips/detector.h"
#include "clips/half_speed/shared.h"
#include "platform/portable_math.h"

#include "tests/synthetic_voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using synthetic_voice::mains_hum;
using synthetic_voice::voiced_line;
using synthetic_voice::whispered_line;
constexpr double RATE = synthetic_voice::VOICE_RATE;

// The line's measures, as plomclips takes them over the source's noise: its frames' pitch and
// spectrum, the noise's power taken out, and its syllables from its windows' energy; and its
// spectrum's power and envelope, which is compared with the speaker's.
struct LineMeasures {
    LineVoice voice;
    VoicePower power{};
    Envelope envelope{};
};

LineMeasures measures_of(const std::vector<signed char>& line, const PauseNoise& noise = PauseNoise{}) {
    const auto* samples = reinterpret_cast<const unsigned char*>(line.data());
    std::vector<unsigned char> frames;
    FramePeriods periods;
    const auto measure = [&](const std::vector<uint64_t>& starts) {
        const size_t at = frames.size();
        for (const uint64_t start : starts) frames.insert(frames.end(), samples + start, samples + start + VOICE_FRAME);
        add_frame_periods(frames.data() + at, starts.size(), noise, periods);
    };
    measure(voice_frame_starts(0, line.size()));
    if (needs_frames_between(periods)) measure(voice_frames_between(0, line.size()));
    LineMeasures measures;
    measures.voice = line_pitch(periods);
    measures.power = voice_power(frames.data(), measures.voice, noise);
    measures.voice.spectral_centroid = spectral_centroid(measures.power);
    measures.envelope = spectrum_envelope(measures.power);
    const DetectorSettings settings =
        detector_settings(11025, DEFAULT_THRESHOLD_DB, DEFAULT_SHORTEST_PAUSE, DEFAULT_SHORTEST_LINE, DEFAULT_PADDING);
    WindowSummary summary = start_window_summary(settings.window_size, line.size());
    add_samples(summary, samples, line.size());
    finish_window(summary);
    measures.voice.syllable_rate = syllable_rate(summary.energies.data(), summary.energies.size());
    return measures;
}

LineVoice voice_of(const std::vector<signed char>& line, Envelope& envelope) {
    const LineMeasures measures = measures_of(line);
    envelope = measures.envelope;
    return measures.voice;
}

LineVoice voice_of(const std::vector<signed char>& line) { return measures_of(line).voice; }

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

// How a kind of line is made from the speaker's line i (tests/synthetic_voice.h): its pitch
// and formants scaled, and its length scaled or set; some lie between two stretches of
// whisper, and a whisper has no voice at all.
struct LineKind {
    char letter;
    double pitch_scale;
    double formant_scale;
    double length_scale;  // of the speaker's line's length, where seconds is 0
    double seconds;       // where the length is set
    bool between_whispers;
    bool whisper;
};

const LineKind LINE_KINDS[] = {
    {'N', 1, 1, 1, 0, false, false},                // the speaker's own
    {'H', 0.5, 0.5, 2, 0, false, false},            // at half speed
    {'R', std::exp2(0.65), 1, 1, 0, false, false},  // the speaker's own voice, spoken up
    {'L', 0.5, 0.85, 1, 0, false, false},           // another, lower voice
    {'W', 1, 1, 1, 0, false, true},                 // a whisper
    {'S', 0.5, 0.5, 0, 0.15, true, false},          // a short line at half speed
    {'V', 0.5, 0.5, 0, 0.07, true, false},          // a very short line at half speed
    {'T', 0.5, 0.85, 0, 0.15, true, false},         // a short line of the lower voice
    {'D', 0.5, 0.5, 1, 0, false, false},            // an octave down, formants and all, at the speaker's pace
};

std::vector<signed char> line_of_kind(char letter, size_t i) {
    const auto kind = std::find_if(std::begin(LINE_KINDS), std::end(LINE_KINDS),
                                   [&](const LineKind& k) { return k.letter == letter; });
    if (kind == std::end(LINE_KINDS)) throw std::invalid_argument(std::string("no kind of line ") + letter);
    const synthetic_voice::SpeakersLine line = synthetic_voice::speakers_line(i);
    const double seconds = kind->seconds > 0 ? kind->seconds : line.seconds * kind->length_scale;
    if (kind->whisper) return whispered_line(seconds, line.amplitude);
    const std::vector<signed char> voiced =
        voiced_line(line.pitch * kind->pitch_scale, kind->formant_scale, seconds, line.amplitude);
    return kind->between_whispers ? mostly_whispered(voiced) : voiced;
}

// A source's lines, a letter of LINE_KINDS each, and which the guess marks: x for a mark, a
// dot for none.
struct GuessCase {
    const char* name;
    std::string lines;
    std::string marks;
};

void PrintTo(const GuessCase& guess, std::ostream* out) { *out << guess.name; }

const std::vector<GuessCase> GUESS_CASES = {
    {"TwoOfTenAtHalfSpeed", "NNHNNNNHNN", "..x....x.."},
    {"AllOneRate", "NNNNNNNNNN", ".........."},
    {"WhisperedLineStaysUnmarked", "NNHNWNNHNNW", "..x....x..."},
    // Four voiced lines tell too little of the speaker.
    {"TooFewVoicedLines", "NHNWWN", "......"},
    // A man's lines among a woman's: an octave lower, but the formants barely so.
    {"AnotherLowerVoice", "NNLNNNLNNN", ".........."},
    // Four lines of the other voice: one group as low as lines at half speed, but its formants
    // and syllables are not.
    {"AnotherLowerVoiceInMany", "NLNLNLNLNN", ".........."},
    // Five of twelve lines at half speed pull the middle of all lines' pitch down to the
    // speaker's lowest; three lines spoken up by 0.65 octave, far above that, are still the speaker's.
    {"FiveOfTwelveAtHalfSpeed", "NRHHNNRHHNRH", "..xx...xx..x"},
    // A short line, three of its first sixteen frames voiced, has the sixteen between them read
    // too and a sure pitch from all: marked alone as in a group, and another voice's is not.
    {"ShortLineAtHalfSpeedInAGroup", "NNHNSNNHNN", "..x.x..x.."},
    {"ShortLineAtHalfSpeedAlone", "NNNNSNNNNN", "....x....."},
    {"ShortLineOfAnotherVoiceInAGroup", "NNHNTNNHNN", "..x....x.."},
    // A line too short for a sure pitch even so (two frames) is marked within a group at
    // half speed, where its envelope lies an octave down too; not alone.
    {"VeryShortLineAtHalfSpeedInAGroup", "NNHNVNNHNN", "..x.x..x.."},
    {"VeryShortLineAtHalfSpeedAlone", "NNNNVNNNNN", ".........."},
    // One line alone an octave down in pitch and formants but at the speaker's pace: its
    // spectrum alone is not low enough, but its envelope lies an octave down as no other
    // voice's does, and marks it.
    {"LoneDarkLineAtTheSpeakersPace", "NNNNDNNNNN", "....x....."},
};

// The marks as the table writes them.
std::string mark_letters(const std::vector<bool>& marks) {
    std::string letters;
    for (const bool mark : marks) letters += mark ? 'x' : '.';
    return letters;
}

class HalfSpeedGuess : public testing::TestWithParam<GuessCase> {};

TEST_P(HalfSpeedGuess, MarksTheLinesAtHalfSpeedOnly) {
    const std::string& kinds = GetParam().lines;
    ASSERT_EQ(kinds.size(), GetParam().marks.size());
    std::vector<LineVoice> voices;
    std::vector<Envelope> envelopes(kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) voices.push_back(voice_of(line_of_kind(kinds[i], i), envelopes[i]));
    const PitchGroups groups = pitch_groups(voices);
    std::vector<Envelope> own;
    for (const size_t i : groups.own) own.push_back(envelopes[i]);
    for (const std::vector<size_t>* compared : {&groups.low, &groups.unsure_low}) {
        for (const size_t i : *compared) voices[i].envelope_shift = envelope_shift(envelopes[i], own);
    }
    EXPECT_EQ(GetParam().marks, mark_letters(half_speed_marks(voices, groups))) << kinds;
}

INSTANTIATE_TEST_SUITE_P(Lines, HalfSpeedGuess, testing::ValuesIn(GUESS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The stage's driver, reading the same lines from a source with half a second of silence
// before each, marks them as the table above does: it reads each line's frames, the frames
// between where few are voiced and the noise before the lines, and gives the table's marks.
class HalfSpeedDriver : public testing::TestWithParam<GuessCase> {};

TEST_P(HalfSpeedDriver, MarksAsTheTableOfMeasures) {
    const std::string& kinds = GetParam().lines;
    std::vector<signed char> samples;
    std::vector<Clip> clips;
    for (size_t i = 0; i < kinds.size(); ++i) {
        samples.resize(samples.size() + static_cast<size_t>(RATE / 2), 0);
        const std::vector<signed char> line = line_of_kind(kinds[i], i);
        Clip clip{samples.size(), line.size(), 0};
        for (const signed char sample : line) clip.peak = std::max(clip.peak, std::abs(int{sample}));
        clips.push_back(clip);
        samples.insert(samples.end(), line.begin(), line.end());
    }
    const DetectorSettings settings =
        detector_settings(11025, DEFAULT_THRESHOLD_DB, DEFAULT_SHORTEST_PAUSE, DEFAULT_SHORTEST_LINE, DEFAULT_PADDING);
    WindowSummary summary = start_window_summary(settings.window_size, samples.size());
    add_samples(summary, reinterpret_cast<const unsigned char*>(samples.data()), samples.size());
    finish_window(summary);
    std::FILE* source = std::tmpfile();
    ASSERT_NE(nullptr, source);
    ASSERT_EQ(samples.size(), std::fwrite(samples.data(), 1, samples.size(), source));
    ASSERT_EQ(0, std::fflush(source));
    std::vector<unsigned char> block(1 << 16);
    ::HalfSpeedGuess guess;
    ASSERT_TRUE(guess_half_speed(source, clips, summary.energies, settings.window_size, block, 1, guess));
    std::fclose(source);
    EXPECT_EQ(GetParam().marks, mark_letters(guess.marks)) << kinds;
}

INSTANTIATE_TEST_SUITE_P(Lines, HalfSpeedDriver, testing::ValuesIn(GUESS_CASES),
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

// A line's measures set by hand: how far it lies below the speaker's own in octaves, in pitch,
// spectral centroid and syllable rate, its envelope's shift and its voiced frames.
LineVoice line_below(double octaves_down, double spectrum_down, double rate_down, double shift,
                     uint32_t voiced = 0xffff) {
    LineVoice voice;
    voice.pitch = 200 / RATE * std::exp2(-octaves_down);
    voice.voiced = voiced;
    voice.spectral_centroid = 0.1 * std::exp2(-spectrum_down);
    voice.syllable_rate = 0.05 * std::exp2(-rate_down);
    voice.envelope_shift = shift;
    return voice;
}

TEST_P(HalfSpeedVerdict, AShiftedEnvelopeNeedsLessOfADrop) {
    const auto& line = line_below;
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

// The verdict at its bounds, on measures set by hand: six lines of the speaker's own and the
// low lines given, a line's measures in octaves below the speaker's own (pitch, spectral
// centroid, syllable rate) and its envelope's shift. Outside a group a low line is marked
// where its spectrum and half its syllables' drop together lie 1.2 octave low. Low lines are
// one group where two or more lie 0.9 octave low on average by those and a twentieth of the
// shift; within it a line whose envelope does not lie shifted is marked where those and its
// pitch lie 1.2 octave low. The marks of the low lines, x or a dot.
struct LowLine {
    double pitch_down;
    double spectrum_down;
    double rate_down;
    double shift;
};

struct VerdictBoundCase {
    const char* name;
    std::vector<LowLine> low;
    std::string marks;
};

void PrintTo(const VerdictBoundCase& verdict, std::ostream* out) { *out << verdict.name; }

class HalfSpeedVerdictBounds : public testing::TestWithParam<VerdictBoundCase> {};

TEST_P(HalfSpeedVerdictBounds, MarkTheLowLinesPastTheDrops) {
    constexpr size_t OWN_LINES = 6;
    std::vector<LineVoice> voices(OWN_LINES, line_below(0, 0, 0, 0));
    for (const LowLine& low : GetParam().low) {
        voices.push_back(line_below(low.pitch_down, low.spectrum_down, low.rate_down, low.shift));
    }
    const PitchGroups groups = pitch_groups(voices);
    ASSERT_EQ(GetParam().low.size(), groups.low.size());
    EXPECT_EQ(GetParam().marks, mark_letters(half_speed_marks(voices, groups)).substr(OWN_LINES));
}

// A clear line at half speed, its envelope far shifted, makes a group with the line judged.
constexpr LowLine CLEARLY_AT_HALF_SPEED = {1, 1, 1, -20};

INSTANTIATE_TEST_SUITE_P(
    Lines, HalfSpeedVerdictBounds,
    testing::Values(VerdictBoundCase{"AloneShortOfTheLineDrop", {{1, 1.1, 0, 0}}, "."},
                    VerdictBoundCase{"AlonePastTheLineDrop", {{1, 1.3, 0, 0}}, "x"},
                    VerdictBoundCase{"AloneSlowerSyllablesAtHalfWeight", {{1, 0.7, 0.8, 0}}, "."},
                    VerdictBoundCase{"AloneSlowerSyllablesAtHalfWeightPastTheLineDrop", {{1, 0.9, 0.8, 0}}, "x"},
                    VerdictBoundCase{"InAGroupShortOfTheLineDrop", {CLEARLY_AT_HALF_SPEED, {0.6, 0.5, 0, 1}}, "x."},
                    VerdictBoundCase{"InAGroupPastTheLineDrop", {CLEARLY_AT_HALF_SPEED, {0.6, 0.7, 0, 1}}, "xx"},
                    // Alone, these lines' envelopes lie too little shifted to mark them; in a
                    // group they need lie only 0.8 octave low.
                    VerdictBoundCase{"ShortOfTheGroupDrop", {{1, 0.8, 0, -1}, {1, 0.8, 0, -1}}, ".."},
                    VerdictBoundCase{"PastTheGroupDrop", {{1, 0.95, 0, -1}, {1, 0.95, 0, -1}}, "xx"},
                    VerdictBoundCase{"OneLineIsNoGroup", {{1, 1, 0, -1}}, "."}),
    [](const auto& info) { return std::string(info.param.name); });

// The pitch groups at their bounds: lines that lie so many octaves below 200 Hz, each with its
// voiced frames (four or more make a sure pitch, fewer than two none), and the group each lands
// in: o the speaker's own, l low, u low of unsure pitch, a dot none, and all dots where the
// source has too few lines with a sure pitch or too few of the speaker's own.
struct GroupedLine {
    double octaves_down;
    size_t voiced_frames = 16;
};

struct PitchGroupCase {
    const char* name;
    std::vector<GroupedLine> lines;
    std::string groups;
};

void PrintTo(const PitchGroupCase& groups, std::ostream* out) { *out << groups.name; }

class HalfSpeedPitchGroups : public testing::TestWithParam<PitchGroupCase> {};

TEST_P(HalfSpeedPitchGroups, LieFromHalfAnOctaveToAnOctaveAndAHalfBelowTheSpeakersOwn) {
    std::vector<LineVoice> voices;
    for (const GroupedLine& line : GetParam().lines) {
        LineVoice voice;
        voice.voiced = (uint32_t{1} << line.voiced_frames) - 1;
        if (line.voiced_frames >= 2) voice.pitch = 200 / RATE * std::exp2(-line.octaves_down);
        voices.push_back(voice);
    }
    const PitchGroups groups = pitch_groups(voices);
    std::string letters(voices.size(), '.');
    for (const size_t i : groups.own) letters[i] = 'o';
    for (const size_t i : groups.low) letters[i] = 'l';
    for (const size_t i : groups.unsure_low) letters[i] = 'u';
    EXPECT_EQ(GetParam().groups, letters);
}

const std::vector<GroupedLine> SIX_OWN_LINES(6, GroupedLine{0});

std::vector<GroupedLine> six_own_lines_and(const std::vector<GroupedLine>& others) {
    std::vector<GroupedLine> lines = SIX_OWN_LINES;
    lines.insert(lines.end(), others.begin(), others.end());
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HalfSpeedPitchGroups,
    testing::Values(PitchGroupCase{"HalfAnOctaveDownIsTheBound", six_own_lines_and({{0.4}, {0.6}}), "oooooool"},
                    PitchGroupCase{"AnOctaveAndAHalfDownIsLow", six_own_lines_and({{1.5}}), "ooooool"},
                    PitchGroupCase{"TwoOctavesDownIsNotLow", six_own_lines_and({{1}, {2}}), "ooooool."},
                    PitchGroupCase{"AnUnsurePitchTwoOctavesDownIsNotCompared", six_own_lines_and({{1}, {1, 3}, {2, 3}}),
                                   "oooooolu."},
                    PitchGroupCase{"TwoOwnLinesAreTooFew", {{0}, {0}, {0.6}, {1.2}, {1.4}}, "....."},
                    PitchGroupCase{"ThreeOwnLinesAreEnough", {{0}, {0}, {0}, {0.6}, {1.2}, {1.4}}, "ooolll"},
                    PitchGroupCase{"FourSurePitchesAreTooFew", {{0}, {0}, {0}, {1}, {0, 3}, {0, 0}}, "......"},
                    PitchGroupCase{"FiveSurePitchesAreEnough", {{0}, {0}, {0}, {0}, {1}}, "ooool"}),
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
    for (size_t i = 0; i < own.size(); ++i) voice_of(synthetic_voice::speakers_voiced_line(i, false), own[i]);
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
        voice_of(synthetic_voice::speakers_voiced_line(i, false, vowels[i % 3]), own[i]);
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

// Among the speaker's lines that a line's envelope is matched with, one at half speed that was
// said higher (150 Hz, its formants an octave down): a line at half speed is matched with the
// few own lines nearest it, not with that one alone, and still lies far shifted.
TEST(HalfSpeedVoice, EnvelopeOfALineAtHalfSpeedIsMatchedWithTheFewOwnLinesNearest) {
    std::vector<Envelope> own(6);
    for (size_t i = 0; i < 5; ++i) voice_of(synthetic_voice::speakers_voiced_line(i, false), own[i]);
    voice_of(voiced_line(150, 0.5, 1, 45), own[5]);
    Envelope half_speed;
    voice_of(voiced_line(105, 0.5, 1.2, 45), half_speed);
    EXPECT_LT(envelope_shift(half_speed, own), -15);
}

// Lines over a floor of real noise: 50 Hz mains hum (6 steps) and ±1 dither, the source's
// noise read from the frames of its pauses.

constexpr double HUM_AMPLITUDE = 6;
constexpr double HUM_PERIOD = RATE / 50;  // samples

// The line with the hum added, as it lies in the source from sample first on.
std::vector<signed char> over_hum(const std::vector<signed char>& line, size_t first) {
    const std::vector<signed char> floor = mains_hum(line.size(), HUM_AMPLITUDE, first);
    std::vector<signed char> sum(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        sum[i] = static_cast<signed char>(std::clamp(line[i] + floor[i], -128, 127));
    }
    return sum;
}

const unsigned char* bytes_of(const std::vector<signed char>& samples) {
    return reinterpret_cast<const unsigned char*>(samples.data());
}

// The noise of the frames before nine lines, over the hum alone.
PauseNoise hum_noise() {
    std::vector<PauseNoise> pauses;
    for (size_t k = 0; k < 9; ++k) {
        pauses.push_back(frame_noise(bytes_of(mains_hum(VOICE_FRAME, HUM_AMPLITUDE, 3001 * k))));
    }
    return usual_noise(pauses);
}

// The bin of the spectrum nearest a frequency in cycles per sample.
size_t bin_of(double cycles_per_sample) {
    return static_cast<size_t>(std::lround(cycles_per_sample * static_cast<double>(VOICE_FRAME)));
}

// A frame's noise is the variance of its samples about their mean, which a DC offset leaves
// alone, and their power spectrum. A sine of a whole number of cycles a frame, about an offset
// of 10 steps, lands in its bin: all but a ten-thousandth of its power within the bin beside it
// on either side (the Hann window's main lobe), none at 0. The window keeps a sine between two
// bins from spreading: all but a thousandth of its power lies within three bins of it.
TEST(HalfSpeedNoise, AFramesNoiseIsItsVarianceAndItsSpectrum) {
    for (const double cycles : {3.0, 23.0, 100.0, 200.0, 254.0, 40.5, 181.5}) {
        std::vector<signed char> frame(VOICE_FRAME);
        for (size_t i = 0; i < VOICE_FRAME; ++i) {
            const double turns = cycles * static_cast<double>(i) / VOICE_FRAME;
            frame[i] =
                static_cast<signed char>(std::lround(10 + 100 * std::sin(2 * synthetic_voice::VOICE_PI * turns)));
        }
        const PauseNoise noise = frame_noise(bytes_of(frame));
        EXPECT_NEAR(100 * 100 / 2, noise.variance, 50) << cycles;
        const auto loudest = std::max_element(noise.spectrum.begin(), noise.spectrum.end());
        EXPECT_NEAR(cycles, static_cast<double>(loudest - noise.spectrum.begin()), 0.5) << cycles;
        const bool whole = cycles == std::floor(cycles);
        const double reach = whole ? 1 : 3;
        double total = 0;
        double beyond = 0;
        for (size_t bin = 0; bin < SPECTRUM_BINS; ++bin) {
            total += noise.spectrum[bin];
            if (std::fabs(static_cast<double>(bin) - cycles) > reach) beyond += noise.spectrum[bin];
        }
        EXPECT_LT(beyond, (whole ? 1e-4 : 1e-3) * total) << cycles;
        if (whole) {
            EXPECT_LT(noise.spectrum[0], 1e-6 * *loudest) << cycles;
        }
    }
}

// The source's noise is the median of its pauses' frames': seven frames of hum, two of them
// with a breath in, give the hum's variance and its power at 50 Hz, not the breaths'.
TEST(HalfSpeedNoise, TheSourcesNoiseIsTheMedianOfItsPausesFrames) {
    std::vector<PauseNoise> pauses;
    double least_variance = 1e9, most_variance = 0, least_hum = 1e18, most_hum = 0;
    const size_t hum_bin = bin_of(1 / HUM_PERIOD);
    for (size_t k = 0; k < 7; ++k) {
        std::vector<signed char> frame = mains_hum(VOICE_FRAME, HUM_AMPLITUDE, 3001 * k);
        if (k % 3 == 1) {
            const std::vector<signed char> breath = whispered_line(static_cast<double>(VOICE_FRAME) / RATE + 0.01, 30);
            for (size_t i = 0; i < VOICE_FRAME; ++i) frame[i] = static_cast<signed char>(frame[i] + breath[i]);
        }
        pauses.push_back(frame_noise(bytes_of(frame)));
        if (k % 3 == 1) continue;
        least_variance = std::min(least_variance, pauses.back().variance);
        most_variance = std::max(most_variance, pauses.back().variance);
        least_hum = std::min(least_hum, pauses.back().spectrum[hum_bin]);
        most_hum = std::max(most_hum, pauses.back().spectrum[hum_bin]);
    }
    const PauseNoise noise = usual_noise(pauses);
    EXPECT_GE(noise.variance, least_variance);
    EXPECT_LE(noise.variance, most_variance);
    EXPECT_GE(noise.spectrum[hum_bin], least_hum);
    EXPECT_LE(noise.spectrum[hum_bin], most_hum);
    EXPECT_EQ(0, usual_noise({}).variance);
}

// At each frequency the source's noise is the middle power of its pauses' frames, or the mean
// of the two middle ones, as sorting that frequency's powers gives it: for odd and even
// counts, one frame, and more than a source's pause frames; powers alike at many frequencies.
TEST(HalfSpeedNoise, AtEachFrequencyTheNoiseIsTheMiddleOfThePausesSortedPowers) {
    std::mt19937 random(57);
    for (const size_t count : {1, 2, 3, 4, 5, 7, 10, 11, 16, 17, 33, 63, 64, 65, 70}) {
        std::vector<PauseNoise> pauses(count);
        for (PauseNoise& pause : pauses) {
            pause.variance = static_cast<double>(random() % 5);
            // Half the frequencies drawn from a few powers, so that some are equal.
            for (size_t bin = 0; bin < SPECTRUM_BINS; ++bin) {
                pause.spectrum[bin] = bin % 2 == 0 ? static_cast<double>(random() % 4) : std::ldexp(random(), -20);
            }
        }
        const PauseNoise noise = usual_noise(pauses);
        for (size_t bin = 0; bin < SPECTRUM_BINS; ++bin) {
            std::vector<double> powers;
            for (const PauseNoise& pause : pauses) powers.push_back(pause.spectrum[bin]);
            std::sort(powers.begin(), powers.end());
            const double middle =
                count % 2 == 1 ? powers[count / 2] : (powers[count / 2 - 1] + powers[count / 2]) / 2;
            ASSERT_EQ(std::bit_cast<uint64_t>(middle), std::bit_cast<uint64_t>(noise.spectrum[bin]))
                << count << " frames, frequency " << bin;
        }
    }
}

// The share of the noise spread evenly over the frequencies: nearly all of dither's, little of
// hum's over the same dither, none of digital silence's.
TEST(HalfSpeedNoise, TheEvenShareIsDithersAndNotHums) {
    const auto source_noise = [](double hum_amplitude) {
        std::vector<PauseNoise> pauses;
        for (size_t k = 0; k < 9; ++k) {
            pauses.push_back(frame_noise(bytes_of(mains_hum(VOICE_FRAME, hum_amplitude, 3001 * k))));
        }
        return usual_noise(pauses);
    };
    const PauseNoise dither = source_noise(0);
    EXPECT_GE(dither.even_variance, 0.8 * dither.variance);
    EXPECT_LE(dither.even_variance, dither.variance);
    const PauseNoise hum = source_noise(HUM_AMPLITUDE);
    EXPECT_LE(hum.even_variance, 0.1 * hum.variance);
    EXPECT_NEAR(hum.even_variance, dither.even_variance, 0.5 * dither.even_variance);
    const std::vector<signed char> silence(VOICE_FRAME, 0);
    EXPECT_EQ(0, usual_noise({frame_noise(bytes_of(silence))}).even_variance);
}

// Hum has a pitch of its own, which alone is found: a frame of the source's hum, or of hum
// 3.5 dB louder, is unvoiced against the source's noise.
TEST(HalfSpeedPitch, AFrameOfTheSourcesHumIsUnvoiced) {
    const PauseNoise noise = hum_noise();
    for (const double amplitude : {HUM_AMPLITUDE, 1.5 * HUM_AMPLITUDE}) {
        const std::vector<signed char> frame = mains_hum(VOICE_FRAME, amplitude, 12345);
        FramePeriods alone;
        add_frame_periods(bytes_of(frame), 1, PauseNoise{}, alone);
        EXPECT_NEAR(HUM_PERIOD, alone.periods[0], 2) << amplitude;
        FramePeriods against_the_noise;
        add_frame_periods(bytes_of(frame), 1, noise, against_the_noise);
        EXPECT_EQ(0, against_the_noise.periods[0]) << amplitude;
    }
}

// A line well above the hum (its peak 100 steps) keeps its voice and its pitch within the
// glide; the noise's power is taken out of its spectrum, which keeps less than a twentieth of
// the hum's power at its frequencies (to 100 Hz), and whose centroid is the line's without the
// hum.
TEST(HalfSpeedPitch, ALineOverTheHumIsMeasuredWithoutIt) {
    const std::vector<signed char> line = voiced_line(210, 1, 0.6, 100);
    const PauseNoise noise = hum_noise();
    const LineMeasures clean = measures_of(line);
    const LineMeasures hummed = measures_of(over_hum(line, 50000), noise);
    EXPECT_GE(voiced_frames(hummed.voice), STEADY_VOICED_FRAMES);
    EXPECT_GE(hummed.voice.pitch * RATE, 210);
    EXPECT_LE(hummed.voice.pitch * RATE, 252);
    double left = 0;
    double hum_power = 0;
    for (size_t bin = 1; bin <= bin_of(2 / HUM_PERIOD); ++bin) {
        left += hummed.power[bin];
        hum_power += noise.spectrum[bin];
    }
    EXPECT_LT(left, 0.05 * hum_power);
    EXPECT_NEAR(clean.voice.spectral_centroid, hummed.voice.spectral_centroid, 0.01 * clean.voice.spectral_centroid);
}

// The correlation is taken at whole lags of the frame at half its rate, two samples apart;
// the parabola through its peak finds a period between them, within a quarter of a sample,
// of a voice whose period is an odd number of samples or none whole.
TEST(HalfSpeedPitch, APeriodBetweenTheLagsIsFoundFromTheParabola) {
    for (const double period : {31.0, 45.5, 63.0, 91.37, 127.0, 171.0, 201.0}) {
        std::vector<signed char> frame(VOICE_FRAME);
        for (size_t i = 0; i < VOICE_FRAME; ++i) {
            const double phase = 2 * synthetic_voice::VOICE_PI * static_cast<double>(i) / period;
            const double wave = 0.6 * std::sin(phase) + 0.3 * std::sin(2 * phase + 0.5) + 0.2 * std::sin(3 * phase + 1);
            frame[i] = static_cast<signed char>(std::lround(50 * wave));
        }
        FramePeriods periods;
        add_frame_periods(bytes_of(frame), 1, PauseNoise{}, periods);
        EXPECT_NEAR(period, periods.periods[0], 0.25);
    }
}

// The pitch as a plain search of every lag finds it, in whole numbers and floats as the
// search's vector forms must reproduce: a frame whose samples' mean magnitude about their mean
// is below the gate's, or whose variance is, is unvoiced; else the normalised
// cross-correlation (squared, its sign kept) of the frame at half its rate, its pairs of
// samples added less twice their mean, at every lag from 8 to 128 over a stretch of 128; the
// shortest peak that does 0.9 as well as the best (0.9 squared of the square), where the best
// does 0.7 or better; its top from the parabola through it and its neighbours.
double every_lag_period(const unsigned char* frame, const VoiceGate& gate) {
    constexpr int samples = static_cast<int>(VOICE_FRAME);
    constexpr size_t half_frame = VOICE_FRAME / 2;
    constexpr size_t shortest = 8;
    constexpr size_t longest = 128;
    constexpr size_t stretch = half_frame - longest;
    int sum = 0;
    int square = 0;
    for (size_t i = 0; i < VOICE_FRAME; ++i) {
        sum += static_cast<signed char>(frame[i]);
        square += static_cast<signed char>(frame[i]) * static_cast<signed char>(frame[i]);
    }
    int deviations = 0;
    for (size_t i = 0; i < VOICE_FRAME; ++i) deviations += std::abs(samples * static_cast<signed char>(frame[i]) - sum);
    if (deviations < gate.mean_magnitude * samples * samples ||
        square - static_cast<double>(sum) * sum / samples < gate.variance * samples) {
        return 0;
    }
    const int twice_mean = static_cast<int>(std::lround(2.0 * sum / samples));
    std::vector<int> half(half_frame);
    for (size_t i = 0; i < half_frame; ++i) {
        half[i] = static_cast<signed char>(frame[2 * i]) + static_cast<signed char>(frame[2 * i + 1]) - twice_mean;
    }
    int head = 0;
    for (size_t i = 0; i < stretch; ++i) head += half[i] * half[i];
    std::vector<float> squared(longest + 1);
    for (size_t lag = shortest - 1; lag <= longest; ++lag) {
        int product = 0;
        int squares = 0;
        for (size_t i = 0; i < stretch; ++i) {
            product += half[i] * half[i + lag];
            squares += half[i + lag] * half[i + lag];
        }
        const auto value = static_cast<float>(product);
        squared[lag] = value * std::fabs(value) / (static_cast<float>(head) * static_cast<float>(squares) + 1);
    }
    const float best = *std::max_element(squared.begin() + shortest, squared.end());
    if (best < 0.7 * 0.7) return 0;
    for (size_t lag = shortest; lag < longest; ++lag) {
        if (squared[lag] < 0.9 * 0.9 * best || squared[lag] <= squared[lag - 1] || squared[lag] < squared[lag + 1]) {
            continue;
        }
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

// Frames of a voice anywhere in the range, at its ends (periods of 16 and 255 samples, lags of 8
// and 127.5) and between, its second or third harmonic as strong as the first or stronger.
std::vector<std::vector<signed char>> voice_frames_over_the_range() {
    const std::vector<std::vector<double>> harmonics = {{0.6, 0.3, 0.2}, {0.25, 0.6, 0.3, 0.2}, {0.5, 0.1, 0.5}};
    std::vector<std::vector<signed char>> frames;
    for (double period = 16.2; period < 256; period *= 1.037) {
        for (const std::vector<double>& weights : harmonics) {
            std::vector<signed char> frame(VOICE_FRAME);
            for (size_t i = 0; i < VOICE_FRAME; ++i) {
                const double phase = 2 * synthetic_voice::VOICE_PI * static_cast<double>(i) / period;
                double wave = 0;
                for (size_t h = 0; h < weights.size(); ++h) {
                    wave += weights[h] * std::sin(static_cast<double>(h + 1) * phase + 0.7 * static_cast<double>(h));
                }
                frame[i] = static_cast<signed char>(std::lround(60 * wave + 3));
            }
            frames.push_back(frame);
        }
    }
    return frames;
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

// The power spectrum as the textbook's iterative radix-2 transform of the whole frame works
// it out in the precision of Number, its window and twiddle factors rounded to it: the
// windowed samples in bit-reversed order, then every span's butterflies in turn, in place.
template <typename Number>
std::array<double, SPECTRUM_BINS> textbook_spectrum(const unsigned char* frame) {
    Number sum = 0;
    for (size_t i = 0; i < VOICE_FRAME; ++i) sum += static_cast<signed char>(frame[i]);
    const Number mean = sum / VOICE_FRAME;
    Number real[VOICE_FRAME];
    Number imaginary[VOICE_FRAME] = {};
    for (size_t i = 0; i < VOICE_FRAME; ++i) {
        size_t reversed = 0;
        for (size_t bit = 1, mirror = VOICE_FRAME / 2; bit < VOICE_FRAME; bit <<= 1, mirror >>= 1) {
            if ((i & bit) != 0) reversed |= mirror;
        }
        const auto hann = static_cast<Number>(0.5 - 0.5 * cosine_of_turns(static_cast<double>(i) / (VOICE_FRAME - 1)));
        real[reversed] = (static_cast<signed char>(frame[i]) - mean) * hann;
    }
    for (size_t span = 2; span <= VOICE_FRAME; span <<= 1) {
        for (size_t first = 0; first < VOICE_FRAME; first += span) {
            for (size_t k = 0; k < span / 2; ++k) {
                const double turns = static_cast<double>(k * (VOICE_FRAME / span)) / VOICE_FRAME;
                const auto c = static_cast<Number>(cosine_of_turns(turns));
                const auto d = static_cast<Number>(-sine_of_turns(turns));
                const size_t even = first + k;
                const size_t odd = even + span / 2;
                const Number odd_real = real[odd] * c - imaginary[odd] * d;
                const Number odd_imaginary = real[odd] * d + imaginary[odd] * c;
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

// How far a spectrum lies from the exact one, summed over its frequencies, against the
// frame's whole power: the error that rounding spreads over every frequency.
double spectrum_error(const std::array<double, SPECTRUM_BINS>& power, const std::array<double, SPECTRUM_BINS>& exact) {
    double total = 0;
    double error = 0;
    for (size_t k = 0; k < SPECTRUM_BINS; ++k) {
        total += exact[k];
        error += std::abs(power[k] - exact[k]);
    }
    return total > 0 ? error / total : error;
}

// The transform takes the frame as a complex one of half its length and joins the halves'
// transforms: every power lies as near the textbook transform's in double precision as the
// textbook's own in single precision does, give or take a little, and both builds give the
// same bits.
TEST(HalfSpeedBuilds, TransformIsAsNearAsTheTextbooksInSinglePrecision) {
    size_t frame = 0;
    for (const std::vector<unsigned char>& samples : sample_frames()) {
        const std::array<double, SPECTRUM_BINS> exact = textbook_spectrum<double>(samples.data());
        const std::array<double, SPECTRUM_BINS> power = baseline_frame_spectrum(samples.data());
        const double textbook_error = spectrum_error(textbook_spectrum<float>(samples.data()), exact);
        const double error = spectrum_error(power, exact);
        EXPECT_LE(error, 2 * textbook_error + 1e-12) << "frame " << frame;
        EXPECT_EQ(bits_of(power), bits_of(frame_spectrum(samples.data()))) << "frame " << frame;
        ++frame;
    }
}

// The search in both builds gives the bits of the plain search of every lag, gate and all: on
// a voice over the whole range and on the frames of every kind, each against gates of mean
// magnitude from below to above its own, at its own and just above it, and of variance.
TEST(HalfSpeedBuilds, PitchSearchGivesThePlainSearchsBits) {
    std::vector<std::vector<unsigned char>> frames = sample_frames();
    for (const std::vector<signed char>& frame : voice_frames_over_the_range()) {
        frames.emplace_back(bytes_of(frame), bytes_of(frame) + frame.size());
    }
    size_t voiced = 0;
    size_t gated = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        // The frame's own mean magnitude about its mean, and the least above it (the sum of
        // VOICE_FRAME times the magnitudes over VOICE_FRAME squared, a power of two).
        int sum = 0;
        for (const unsigned char byte : frames[k]) sum += static_cast<signed char>(byte);
        int deviations = 0;
        for (const unsigned char byte : frames[k]) {
            deviations += std::abs(static_cast<int>(VOICE_FRAME) * static_cast<signed char>(byte) - sum);
        }
        const double own = deviations / static_cast<double>(VOICE_FRAME * VOICE_FRAME);
        const double above = (deviations + 1) / static_cast<double>(VOICE_FRAME * VOICE_FRAME);
        for (const double magnitude : {0.5, 2.0, 8.0, 20.0, own, above}) {
            for (const double variance : {0.0, 100.0, 1000.0}) {
                const VoiceGate gate{magnitude, variance};
                const double expected = every_lag_period(frames[k].data(), gate);
                EXPECT_EQ(std::bit_cast<uint64_t>(expected), std::bit_cast<uint64_t>(baseline_frame_period(frames[k].data(), gate)))
                    << "frame " << k << ", gate " << magnitude << " " << variance;
                EXPECT_EQ(std::bit_cast<uint64_t>(expected), std::bit_cast<uint64_t>(frame_period(frames[k].data(), gate)))
                    << "frame " << k << ", gate " << magnitude << " " << variance;
                EXPECT_EQ(std::bit_cast<uint64_t>(expected), std::bit_cast<uint64_t>(avx2_frame_period(frames[k].data(), gate)))
                    << "frame " << k << ", gate " << magnitude << " " << variance;
                voiced += expected > 0;
                gated += expected == 0 && every_lag_period(frames[k].data(), VoiceGate{}) > 0;
            }
        }
    }
    // Voiced frames were compared, and frames that only the gate left unvoiced.
    EXPECT_GT(voiced, 1000u);
    EXPECT_GT(gated, 300u);
}

// The pitch search built for AVX2, with AVX-VNNI and without, finds the same period, to the
// last bit, as the build for any processor.
TEST(HalfSpeedBuilds, PitchSearchOnWideVectorsGivesTheSameBits) {
    if (!processor_has_avx2()) GTEST_SKIP() << "the processor has no AVX2";
    size_t frame = 0;
    size_t voiced = 0;
    for (const std::vector<unsigned char>& samples : sample_frames()) {
        for (const double noise : {0.0, 4.0}) {
            const VoiceGate gate{2.0, 16 * noise};
            const double period = baseline_frame_period(samples.data(), gate);
            EXPECT_EQ(std::bit_cast<uint64_t>(period), std::bit_cast<uint64_t>(frame_period(samples.data(), gate)))
                << "frame " << frame;
            EXPECT_EQ(std::bit_cast<uint64_t>(period), std::bit_cast<uint64_t>(avx2_frame_period(samples.data(), gate)))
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
