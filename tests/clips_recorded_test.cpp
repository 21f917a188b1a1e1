// The clip finder at its defaults on media of recorded human speech: at least 19 of every
// 20 lines found, each clip holding its line's core but for at most 10 ms and reaching at
// most 60 ms past the whole line, over every floor and DC offset. The media of the tuning
// set were used to choose the detector's constants; those of the held-out set, other
// recordings and other room tones, were not (but for one look at a failure, which gave the
// rule that a pause holds a single risen window); those of the unseen set were added
// afterwards, and two of them, over a room tone near digital silence in stretches, failed
// until an edge followed a faint onset or tail by the noise beside it. The same media at
// -18 dB are held to what the finder reaches there, medium by medium, and so are those over
// room tone with the tone four times as loud.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/media_cache.h"
#include "tests/clips_table.h"
#include "tests/plomwave_run.h"

// gtest finds it by the case's own namespace, the global one.
void PrintTo(const RecordedCase& recorded, std::ostream* out) { *out << recorded.name; }

namespace {

constexpr int LINES = 20;
constexpr int MOST_LOST = 1;  // of every 20 lines

// Every ninth prompt of a language, from the first or another: lines of many lengths and speakers.
std::vector<std::string> ninth_prompts(const std::vector<std::string>& languages, size_t first = 0) {
    return prompts(languages, first, 9);
}

const std::vector<std::string> TUNING_RECORDINGS =
    joined(ninth_prompts({"en", "es", "fr"}), {SPEECH_DATA + "numbers.raw", SPEECH_DATA + "something.raw",
                                               SPEECH_DATA + "librivox/sense_and_sensibility_01_austen_64kb-0870.wav",
                                               SPEECH_DATA + "librivox/sense_and_sensibility_01_austen_64kb-0880.wav",
                                               SPEECH_DATA + "librivox/sense_and_sensibility_01_austen_64kb-0890.wav"});

const std::vector<std::string> HELD_OUT_RECORDINGS =
    joined(joined(ninth_prompts({"it", "ru"}), recordings_in(SPEECH_DATA + "cards", ".wav")),
           {SPEECH_DATA + "goforward.raw", SPEECH_DATA + "tidigits/dhd.2934z.raw",
            SPEECH_DATA + "librivox/sense_and_sensibility_01_austen_64kb-0920.wav",
            SPEECH_DATA + "librivox/sense_and_sensibility_01_austen_64kb-0930.wav"});

// Other prompts of every language, and speech test data of both sets: added after the
// detector's constants were chosen and run once, as a user's media would be.
const std::vector<std::string> UNSEEN_RECORDINGS =
    joined(ninth_prompts({"en", "es", "fr", "it", "ru"}, 4),
           {SPEECH_DATA + "numbers.raw", SPEECH_DATA + "goforward.raw",
            SPEECH_DATA + "librivox/sense_and_sensibility_01_austen_64kb-0880.wav",
            SPEECH_DATA + "librivox/sense_and_sensibility_01_austen_64kb-0930.wav"});

// Room tone cut from before the first word of a recording.
RoomTone room_tone(const std::string& recording, double length, double rms) {
    return {SPEECH_DATA + recording, 0, length, rms};
}

std::vector<RecordedCase> cases(const std::vector<std::string>& recordings, const RoomTone& soft, const RoomTone& loud,
                                uint32_t seed) {
    return recorded_cases(recordings, soft, loud, seed, LINES);
}

// The lines of a medium that plomclips finds, and the clips it gives beyond them.
struct Finding {
    int found = 0;
    int spare = 0;
    std::string output;  // plomclips's table
    std::string report;  // each line and clip
};

Finding finding_of(const RecordedRecipe& recipe) {
    TemporaryDirectory work;
    const SpeechMedium medium = shared_medium(recipe, work.path);
    write_file(work.file("SE03_01.bin"), medium.bytes);
    const RunResult run = run_plomclips(work, {"SE03_01.bin"});
    EXPECT_EQ(0, run.status) << run.errors;
    const std::vector<TableRow> found = table_rows(run.output);
    // A line is found where exactly one clip holds it.
    std::ostringstream report;
    Finding finding;
    for (const SpokenLine& line : medium.lines) {
        int holding = 0;
        for (const TableRow& row : found) holding += clip_holds_line(row.start, row.start + row.length, line);
        finding.found += holding == 1;
        report << (holding == 1 ? "found" : "LOST ") << " line " << line.start << " to " << line.end << ", core "
               << line.core_start << " to " << line.core_end << "\n";
    }
    for (const TableRow& row : found) report << "clip " << row.start << " to " << row.start + row.length << "\n";
    finding.spare = static_cast<int>(found.size()) - finding.found;
    finding.output = run.output;
    finding.report = report.str();
    return finding;
}

// The recordings, and the room tone where the floor is one, are installed.
bool can_make(const RecordedRecipe& recipe) {
    return can_make_recorded_speech(recipe.recordings) &&
           (recipe.floor != RecordedFloor::room_tone || file_exists(recipe.room_tone.recording));
}

const std::vector<RecordedCase> TUNING_CASES =
    cases(TUNING_RECORDINGS, room_tone("numbers.raw", 0.45, 0.8),
          room_tone("librivox/sense_and_sensibility_01_austen_64kb-0870.wav", 0.23, 1.6), 100);
const std::vector<RecordedCase> HELD_OUT_CASES =
    cases(HELD_OUT_RECORDINGS, room_tone("something.raw", 0.45, 0.8),
          room_tone("librivox/sense_and_sensibility_01_austen_64kb-0920.wav", 0.25, 1.6), 200);
const std::vector<RecordedCase> UNSEEN_CASES =
    cases(UNSEEN_RECORDINGS, room_tone("goforward.raw", 0.45, 1.0),
          room_tone("librivox/sense_and_sensibility_01_austen_64kb-0930.wav", 0.2, 1.4), 300);

std::string case_name(const testing::TestParamInfo<RecordedCase>& info) { return info.param.name; }

class RecordedSpeech : public testing::TestWithParam<RecordedCase> {};

TEST_P(RecordedSpeech, NineteenOfEveryTwentyLinesFoundWithinTolerances) {
    const RecordedRecipe& recipe = GetParam().recipe;
    if (!can_make(recipe))
        GTEST_SKIP() << "sox, asterisk-core-sounds-*-wav and pocketsphinx-testdata make the recorded media";
    const Finding finding = finding_of(recipe);
    const int lost = LINES - finding.found;
    EXPECT_LE(lost, MOST_LOST) << finding.report;
    // No line here was recorded at twice the rate, though the speakers are many, men and women.
    EXPECT_EQ(std::string::npos, finding.output.find(to_cp932("×2"))) << finding.output;
    // Noise taken for a line would be a clip of no line.
    EXPECT_LE(finding.spare, MOST_LOST) << finding.report;
}

INSTANTIATE_TEST_SUITE_P(Tuning, RecordedSpeech, testing::ValuesIn(TUNING_CASES), case_name);
INSTANTIATE_TEST_SUITE_P(HeldOut, RecordedSpeech, testing::ValuesIn(HELD_OUT_CASES), case_name);
INSTANTIATE_TEST_SUITE_P(Unseen, RecordedSpeech, testing::ValuesIn(UNSEEN_CASES), case_name);


// The media above, made once for the tests that read them and their re-runs on the Windows
// build, a set's eight in one test: ctest starts the tests that others wait for first, and
// a few of them leave it slots for the long tests from the start.
void make(const std::vector<RecordedCase>& cases) {
    for (const RecordedCase& recorded : cases) {
        if (!can_make(recorded.recipe)) {
            GTEST_SKIP() << "sox, asterisk-core-sounds-*-wav and pocketsphinx-testdata make the recorded media";
        }
        TemporaryDirectory work;
        if (!make_shared_medium(recorded.recipe, work.path)) GTEST_SKIP() << "no folder is named for the shared media";
    }
}

TEST(RecordedSpeechMade, Tuning) { make(TUNING_CASES); }
TEST(RecordedSpeechMade, HeldOut) { make(HELD_OUT_CASES); }
TEST(RecordedSpeechMade, Unseen) { make(UNSEEN_CASES); }

// The same media quieter: their lines and room tone scaled so that the loudest line peaks at
// -18 dB (16 steps) and the quietest at -36 dB (2 steps). Each medium's bounds are what the
// finder reaches there, so that a change that loses a line or adds a clip is seen: over
// digital silence, over ±1 dither and over mains hum every line.
struct QuietCase {
    RecordedCase recorded;
    int least_found;  // of 20 lines
    int most_spare;   // clips beyond the lines found
};

void PrintTo(const QuietCase& quiet, std::ostream* out) { *out << quiet.recorded.name; }

// The eight floors' cases at -18 dB, with their bounds in the order of recorded_cases.
std::vector<QuietCase> quiet_cases(const std::vector<RecordedCase>& loud,
                                   const std::vector<std::pair<int, int>>& bounds) {
    std::vector<QuietCase> quiet;
    for (size_t i = 0; i < loud.size(); ++i) {
        RecordedCase recorded = loud[i];
        recorded.recipe.level_db = -18;
        quiet.push_back({recorded, bounds[i].first, bounds[i].second});
    }
    return quiet;
}

class QuietRecordedSpeech : public testing::TestWithParam<QuietCase> {};

TEST_P(QuietRecordedSpeech, AsManyLinesFoundAsTheFinderReaches) {
    const QuietCase& quiet = GetParam();
    if (!can_make(quiet.recorded.recipe))
        GTEST_SKIP() << "sox, asterisk-core-sounds-*-wav and pocketsphinx-testdata make the recorded media";
    const Finding finding = finding_of(quiet.recorded.recipe);
    EXPECT_GE(finding.found, quiet.least_found) << finding.report;
    EXPECT_LE(finding.spare, quiet.most_spare) << finding.report;
    EXPECT_EQ(std::string::npos, finding.output.find(to_cp932("×2"))) << finding.output;
}

INSTANTIATE_TEST_SUITE_P(Tuning, QuietRecordedSpeech,
                         testing::ValuesIn(quiet_cases(
                             TUNING_CASES,
                             {{20, 0}, {20, 0}, {20, 0}, {20, 0}, {20, 0}, {16, 4}, {11, 9}, {11, 3}})),
                         [](const auto& info) { return std::string(info.param.recorded.name); });

INSTANTIATE_TEST_SUITE_P(HeldOut, QuietRecordedSpeech,
                         testing::ValuesIn(quiet_cases(
                             HELD_OUT_CASES,
                             {{20, 0}, {20, 0}, {20, 0}, {20, 0}, {20, 0}, {20, 0}, {20, 0}, {7, 8}})),
                         [](const auto& info) { return std::string(info.param.recorded.name); });

INSTANTIATE_TEST_SUITE_P(Unseen, QuietRecordedSpeech,
                         testing::ValuesIn(quiet_cases(
                             UNSEEN_CASES,
                             {{20, 0}, {20, 0}, {20, 0}, {20, 0}, {20, 0}, {18, 2}, {16, 4}, {8, 2}})),
                         [](const auto& info) { return std::string(info.param.recorded.name); });

// The media over room tone with their tones four times as loud (RMS 3.2 to 6.4 steps), as a
// louder room gives, held to what the finder reaches there: a low tone's rumble, or a tone
// that rumbles and hisses in turn, then lies as loud as the lines' own quieter stretches.
std::vector<QuietCase> louder_tone_cases(const std::vector<RecordedCase>& all,
                                         const std::vector<std::pair<int, int>>& bounds) {
    std::vector<QuietCase> louder;
    for (RecordedCase recorded : all) {
        if (recorded.recipe.floor != RecordedFloor::room_tone) continue;
        recorded.recipe.room_tone.rms *= 4;
        const std::pair<int, int>& bound = bounds[louder.size()];
        louder.push_back({recorded, bound.first, bound.second});
    }
    return louder;
}

INSTANTIATE_TEST_SUITE_P(TuningLouderTone, QuietRecordedSpeech,
                         testing::ValuesIn(louder_tone_cases(TUNING_CASES, {{19, 0}, {20, 0}, {19, 0}})),
                         [](const auto& info) { return std::string(info.param.recorded.name); });

INSTANTIATE_TEST_SUITE_P(HeldOutLouderTone, QuietRecordedSpeech,
                         testing::ValuesIn(louder_tone_cases(HELD_OUT_CASES, {{20, 0}, {20, 0}, {19, 0}})),
                         [](const auto& info) { return std::string(info.param.recorded.name); });

INSTANTIATE_TEST_SUITE_P(UnseenLouderTone, QuietRecordedSpeech,
                         testing::ValuesIn(louder_tone_cases(UNSEEN_CASES, {{20, 3}, {20, 0}, {18, 0}})),
                         [](const auto& info) { return std::string(info.param.recorded.name); });

// Media of the survey (bench/recorded_survey.sh --tones 2.0) over the room tone of numbers at
// RMS 4 steps, a loud tone that hisses as much as speech changes but rumbles now and then. Set
// 3's LoudRoomToneDcMinus3 holds four quiet lines (peaks of 18 to 22 steps, cores of 10 to 130
// ms) whose loudest windows stand 4 to 6 dB above the tone's floor: they stand clear of it as
// low windows, by the tone's own low windows alone, once its pauses show such a tone. Set 8's,
// over a tone at 3.2 steps, lost one line the same way.
const std::vector<std::string> HISSING_TONE_RECORDINGS =
    joined(prompts({"ru"}, 3, 7), {SPEECH_DATA + "numbers.raw", SPEECH_DATA + "something.raw"});
const std::vector<std::string> HISSING_TONE_8_RECORDINGS =
    joined(prompts({"es"}, 1, 10), {SPEECH_DATA + "goforward.raw", SPEECH_DATA + "numbers.raw"});

INSTANTIATE_TEST_SUITE_P(
    HissingTone, QuietRecordedSpeech,
    testing::Values(QuietCase{{"Set3LoudRoomToneDcMinus3",
                               {HISSING_TONE_RECORDINGS, RecordedFloor::room_tone, room_tone("numbers.raw", 0.45, 4.0),
                                -3, 1985, LINES}},
                              19, 2},
                    QuietCase{{"Set8LoudRoomToneDcMinus3",
                               {HISSING_TONE_8_RECORDINGS, RecordedFloor::room_tone,
                                room_tone("numbers.raw", 0.45, 3.2), -3, 2485, LINES}},
                              20, 0}),
    [](const auto& info) { return std::string(info.param.recorded.name); });

// The tuning set's media over the louder room tone at -18 dB too: the tone, scaled down with
// the lines, lies within a step of its middle in most windows as ±1 dither does, but wanders
// between its steps more slowly, and fewer of its windows span the dither's two steps. It is
// read as room tone, not as dither, whose every window that peaks at voice would be voice.
std::vector<QuietCase> at_minus_18_db(std::vector<QuietCase> cases) {
    for (QuietCase& quiet : cases) quiet.recorded.recipe.level_db = -18;
    return cases;
}

INSTANTIATE_TEST_SUITE_P(TuningLouderToneQuiet, QuietRecordedSpeech,
                         testing::ValuesIn(at_minus_18_db(louder_tone_cases(TUNING_CASES,
                                                                            {{19, 1}, {3, 14}, {19, 0}}))),
                         [](const auto& info) { return std::string(info.param.recorded.name); });

}  // namespace
