// The clip finder at its defaults on media of real speech: every line found, each holding
// its core but for at most 10 ms, and reaching at most 60 ms past the whole line on either
// side; and none marked as recorded at twice the rate, though the phrases are of several
// voices, low and high. So too for lines that peak at only 3 to 6 steps over digital silence
// or ±1 dither.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/clips_table.h"
#include "tests/media_cache.h"
#include "tests/plomwave_run.h"

namespace {

constexpr uint64_t MOST_MISSED = 110;  // 10 ms at 11025 samples a second
constexpr uint64_t MOST_BEYOND = 661;  // 60 ms

struct SpeechCase {
    const char* name;
    MediumRecipe recipe;
};

void PrintTo(const SpeechCase& speech, std::ostream* out) { *out << speech.name; }

const std::vector<SpeechCase> SPEECH_CASES = {
    {"DigitalSilence", {NoiseFloor::digital_silence, 11, -18, 0, 14}},
    {"Dither", {NoiseFloor::dither, 22, -18, 0, 14}},
    {"DitherFaintLines", {NoiseFloor::dither, 33, -18, -12, 13}},
    {"DitherLoudLines", {NoiseFloor::dither, 44, -3, 0, 13}},
    {"Hum50Hz", {NoiseFloor::hum_50_hz, 55, -18, 0, 14}},
    {"Hum60Hz", {NoiseFloor::hum_60_hz, 66, -18, 0, 14}},
    // Quiet lines over digital silence, each peaking at 3, 4 or 6 steps, and the clicks of
    // the long pauses (of 100 steps) as they are: plain in the waveform and audible, every
    // line found as at full level, and no click a line.
    {"DigitalSilenceThreeSteps", {NoiseFloor::digital_silence, 77, -32.5, -32.5, 12}},
    {"DigitalSilenceFourSteps", {NoiseFloor::digital_silence, 88, -30, -30, 12}},
    {"DigitalSilenceSixSteps", {NoiseFloor::digital_silence, 99, -26.5, -26.5, 12}},
    // So too over ±1 dither, which a line of 3 steps adds little energy to, but which never
    // reaches 2 steps from rest.
    {"DitherThreeSteps", {NoiseFloor::dither, 111, -32.5, -32.5, 12}},
    {"DitherFourSteps", {NoiseFloor::dither, 122, -30, -30, 12}},
    {"DitherSixSteps", {NoiseFloor::dither, 133, -26.5, -26.5, 12}},
    // So too over mains hum, whose crests, dithered, reach 3 steps from rest in every window
    // and never further: the lines of 3 and 4 steps lie below it and the hum's energy swings
    // with its phase from window to window, as far as a quiet line adds to it, but its clicks
    // are no line.
    {"Hum50HzThreeSteps", {NoiseFloor::hum_50_hz, 144, -32.5, -32.5, 12}},
    {"Hum50HzFourSteps", {NoiseFloor::hum_50_hz, 155, -30, -30, 12}},
    {"Hum60HzFourSteps", {NoiseFloor::hum_60_hz, 166, -30, -30, 12}},
    {"Hum50HzSixSteps", {NoiseFloor::hum_50_hz, 177, -26.5, -26.5, 12}},
};

class SpeechMedia : public testing::TestWithParam<SpeechCase> {};

TEST_P(SpeechMedia, EveryLineFoundWithinTolerances) {
    if (!can_make_speech()) GTEST_SKIP() << "espeak-ng and sox make the speech media";
    TemporaryDirectory work;
    const SpeechMedium medium = shared_medium(GetParam().recipe, work.path);
    write_file(work.file("SE03_01.bin"), medium.bytes);
    const RunResult run = run_plomclips(work, {"SE03_01.bin"});
    ASSERT_EQ(0, run.status) << run.errors;
    const std::vector<TableRow> found = table_rows(run.output);
    std::ostringstream report;
    for (const SpokenLine& line : medium.lines) {
        report << "line " << line.start << " to " << line.end << ", core " << line.core_start << " to " << line.core_end
               << "\n";
    }
    for (const TableRow& row : found) report << "clip " << row.start << " to " << row.start + row.length << "\n";
    ASSERT_EQ(medium.lines.size(), found.size()) << report.str();
    // No line here was recorded at twice the rate: none is marked so.
    EXPECT_EQ(std::string::npos, run.output.find(to_cp932("×2"))) << run.output;
    for (size_t i = 0; i < found.size(); ++i) {
        const SpokenLine& line = medium.lines[i];
        const uint64_t start = found[i].start;
        const uint64_t end = found[i].start + found[i].length;
        EXPECT_LE(start, line.core_start + MOST_MISSED) << "clip " << i + 1 << " starts late\n" << report.str();
        EXPECT_GE(start + MOST_BEYOND, line.start) << "clip " << i + 1 << " starts early\n" << report.str();
        EXPECT_GE(end + MOST_MISSED, line.core_end) << "clip " << i + 1 << " ends early\n" << report.str();
        EXPECT_LE(end, line.end + MOST_BEYOND) << "clip " << i + 1 << " ends late\n" << report.str();
    }
}

INSTANTIATE_TEST_SUITE_P(Noise, SpeechMedia, testing::ValuesIn(SPEECH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The media above, made once for the tests that read them and their re-runs on the Windows build.
TEST(SpeechMediaMade, Noise) {
    if (!can_make_speech()) GTEST_SKIP() << "espeak-ng and sox make the speech media";
    for (const SpeechCase& speech : SPEECH_CASES) {
        TemporaryDirectory work;
        if (!make_shared_medium(speech.recipe, work.path)) GTEST_SKIP() << "no folder is named for the shared media";
    }
}

}  // namespace
