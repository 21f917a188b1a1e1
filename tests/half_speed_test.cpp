// The half-speed guess on lines in memory: a voice of harmonics under formants, and the same
// voice an octave down with its formants, as a line recorded at twice the rate plays.

#include "clips/half_speed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double RATE = 11025;
constexpr double PI = 3.14159265358979323846;

// A spoken vowel: harmonics of a pitch that glides up by a fifth, each as loud as the formants near it allow.
// scale moves the pitch's formants with it: 0.5 for a line at half speed.
std::vector<signed char> voiced_line(double pitch, double formant_scale, double seconds, double amplitude) {
    const double formants[] = {700, 1200, 2600};
    const auto count = static_cast<size_t>(seconds * RATE);
    std::vector<double> samples(count, 0.0);
    for (int harmonic = 1; harmonic * pitch < RATE / 2; ++harmonic) {
        double gain = 0;
        for (const double formant : formants) {
            const double distance = (harmonic * pitch - formant * formant_scale) / (120 * formant_scale);
            gain += 1 / (1 + distance * distance);
        }
        for (size_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / RATE;
            samples[i] += gain * std::sin(2 * PI * harmonic * pitch * (t + 0.1 * t * t / seconds));
        }
    }
    double peak = 1e-9;
    for (const double sample : samples) peak = std::max(peak, std::fabs(sample));
    std::vector<signed char> line(count);
    for (size_t i = 0; i < count; ++i) {
        const double envelope = std::sin(PI * static_cast<double>(i) / static_cast<double>(count));
        line[i] = static_cast<signed char>(std::lround(amplitude * envelope * samples[i] / peak));
    }
    return line;
}

// A whisper: noise, no pitch.
std::vector<signed char> whispered_line(double seconds, double amplitude) {
    std::vector<signed char> line(static_cast<size_t>(seconds * RATE));
    unsigned state = 7;
    double low = 0;
    for (signed char& sample : line) {
        state = state * 1103515245 + 12345;
        low = 0.6 * low + 0.4 * (static_cast<double>((state >> 16) % 2001) / 1000 - 1);
        sample = static_cast<signed char>(std::lround(amplitude * low));
    }
    return line;
}

LineVoice voice_of(const std::vector<signed char>& line) {
    const std::vector<uint64_t> starts = voice_frame_starts(0, line.size());
    std::vector<unsigned char> frames;
    for (const uint64_t start : starts) {
        const auto* first = reinterpret_cast<const unsigned char*>(line.data()) + start;
        frames.insert(frames.end(), first, first + VOICE_FRAME);
    }
    return line_voice(frames.data(), starts.size());
}

enum class Kind { normal, half_speed, lower_voice, whisper };

struct GuessCase {
    const char* name;
    std::vector<Kind> lines;
};

void PrintTo(const GuessCase& guess, std::ostream* out) { *out << guess.name; }

constexpr Kind N = Kind::normal;
constexpr Kind H = Kind::half_speed;
constexpr Kind L = Kind::lower_voice;
constexpr Kind W = Kind::whisper;

const std::vector<GuessCase> GUESS_CASES = {
    {"TwoOfTenAtHalfSpeed", {N, N, H, N, N, N, N, H, N, N}},
    {"AllOneRate", {N, N, N, N, N, N, N, N, N, N}},
    {"WhisperedLineStaysUnmarked", {N, N, H, N, W, N, N, H, N, N, W}},
    // Four voiced lines tell too little of the speaker.
    {"TooFewVoicedLines", {N, H, N, W, W, N}},
    // A man's lines among a woman's: an octave lower, but the formants barely so.
    {"AnotherLowerVoice", {N, N, L, N, N, N, L, N, N, N}},
};

class HalfSpeedGuess : public testing::TestWithParam<GuessCase> {};

TEST_P(HalfSpeedGuess, MarksTheLinesAtHalfSpeedOnly) {
    std::vector<LineVoice> voices;
    std::vector<bool> expected;
    for (size_t i = 0; i < GetParam().lines.size(); ++i) {
        const Kind kind = GetParam().lines[i];
        // Each line its own pitch, length and level, as a speaker's lines differ.
        const double pitch = 200 + 9 * static_cast<double>(i % 5);
        const double seconds = 0.5 + 0.07 * static_cast<double>(i % 4);
        const double amplitude = 40 + 8 * static_cast<double>(i % 3);
        switch (kind) {
            case Kind::normal:
                voices.push_back(voice_of(voiced_line(pitch, 1, seconds, amplitude)));
                break;
            case Kind::half_speed:
                voices.push_back(voice_of(voiced_line(pitch / 2, 0.5, 2 * seconds, amplitude)));
                break;
            case Kind::lower_voice:
                voices.push_back(voice_of(voiced_line(pitch / 2, 0.85, seconds, amplitude)));
                break;
            case Kind::whisper:
                voices.push_back(voice_of(whispered_line(seconds, amplitude)));
                break;
        }
        expected.push_back(kind == Kind::half_speed && std::string(GetParam().name) != "TooFewVoicedLines");
    }
    EXPECT_EQ(expected, half_speed_marks(voices));
}

INSTANTIATE_TEST_SUITE_P(Lines, HalfSpeedGuess, testing::ValuesIn(GUESS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The pitch glides up by a fifth over the line: a tenth above its start in the middle.
TEST(HalfSpeedVoice, PitchOfAVoicedLineAndNoneOfAWhisper) {
    const LineVoice voiced = voice_of(voiced_line(210, 1, 0.6, 50));
    EXPECT_NEAR(231, voiced.pitch * RATE, 12);  // 5 %: a lag at half the rate is 4 % of this period
    const LineVoice low = voice_of(voiced_line(55, 0.5, 1.2, 50));
    EXPECT_NEAR(60.5, low.pitch * RATE, 3);
    EXPECT_EQ(0, voice_of(whispered_line(0.6, 50)).pitch);
}

TEST(HalfSpeedVoice, FramesAreBoundedAndSpreadOverTheLine) {
    EXPECT_TRUE(voice_frame_starts(100, VOICE_FRAME - 1).empty());
    EXPECT_EQ(std::vector<uint64_t>{100}, voice_frame_starts(100, VOICE_FRAME));
    const std::vector<uint64_t> starts = voice_frame_starts(1000, 1000000);
    ASSERT_EQ(MOST_VOICE_FRAMES, starts.size());
    EXPECT_LT(starts.front(), 1000 + 1000000 / MOST_VOICE_FRAMES);
    EXPECT_GT(starts.back() + VOICE_FRAME, 1000 + 1000000 - 1000000 / MOST_VOICE_FRAMES);
    EXPECT_LE(starts.back() + VOICE_FRAME, 1000u + 1000000u);
}

}  // namespace
