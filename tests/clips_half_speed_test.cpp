// The half-speed guess end to end: the table's column, the labels' ×2, the picture's sign,
// the page's mark and --x2-marked, through the real binaries; and on media of one
// speaker's recorded lines, some laid in at twice the rate (tests/half_speed_media.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/clips_table.h"
#include "tests/expected_texts.h"
#include "tests/media_cache.h"
#include "tests/plomwave_run.h"
#include "tests/synthetic_voice.h"

namespace {

using namespace expected_clips;

// Ten lines of one synthetic voice over digital silence, the third and the seventh recorded
// at twice the rate: an octave down, formants and all, and twice as long.
const std::vector<bool> SLOW_LINES = {false, false, true, false, false, false, true, false, false, false};

// Each line at the speaker's own level, or every line at the peak given (the lines at half
// speed at slow_peak where that is given).
std::string slow_lines_source(std::optional<double> peak = std::nullopt, std::optional<double> slow_peak = std::nullopt) {
    std::string source(5000, '\0');
    for (size_t i = 0; i < SLOW_LINES.size(); ++i) {
        const synthetic_voice::SpeakersLine spoken = synthetic_voice::speakers_line(i);
        const double slowed = SLOW_LINES[i] ? 2 : 1;
        const std::vector<signed char> line = synthetic_voice::voiced_line(
            spoken.pitch / slowed, 1 / slowed, spoken.seconds * slowed,
            SLOW_LINES[i] && slow_peak ? *slow_peak : peak.value_or(spoken.amplitude));
        source.append(reinterpret_cast<const char*>(line.data()), line.size());
        source.append(8000, '\0');
    }
    return source;
}

const std::string SLOW_LINES_SOURCE = slow_lines_source();

// The source over a floor of real noise: 50 Hz mains hum of hum_steps (none: dither alone)
// and ±1 dither.
std::string over_hum(const std::string& source, double hum_steps = 3) {
    const std::vector<signed char> hum = synthetic_voice::mains_hum(source.size(), hum_steps);
    std::string hummed(source.size(), '\0');
    for (size_t i = 0; i < source.size(); ++i) {
        hummed[i] = static_cast<char>(std::clamp(static_cast<signed char>(source[i]) + hum[i], -128, 127));
    }
    return hummed;
}

// The table's rows, as text.
std::vector<std::string> row_lines(const std::string& table) {
    std::vector<std::string> rows;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        int number = 0;
        if (std::sscanf(line.c_str(), "%d", &number) == 1) rows.push_back(line);
    }
    return rows;
}

TEST(ClipHalfSpeed, TableSaysWhichLinesAreProbablyAtTwiceTheRate) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), SLOW_LINES_SOURCE);
    for (const Console console : {Console::shift_jis, Console::utf8}) {
        const RunResult run = run_plomclips(work, {"SE04_01.bin"}, console);
        ASSERT_EQ(0, run.status) << run.errors;
        EXPECT_NE(std::string::npos, run.output.find(console_bytes(COLUMNS + COMMAND_COLUMN + "\n", console)));
        const std::vector<TableRow> rows = table_rows(run.output);
        const std::vector<std::string> lines = row_lines(run.output);
        ASSERT_EQ(SLOW_LINES.size(), rows.size()) << run.output;
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::string cell = SLOW_LINES[i] ? MARKED_BEFORE_COMMAND : UNMARKED_BEFORE_COMMAND;
            const std::string ending = cell + "  " + cut_command("", rows[i].start, rows[i].length);
            const std::string shown = console_bytes(ending, console);
            ASSERT_GE(lines[i].size(), shown.size());
            EXPECT_EQ(shown, lines[i].substr(lines[i].size() - shown.size())) << "row " << i + 1;
        }
    }
}

// The same lines recorded quietly, peaking at a few steps, over digital silence or ±1 dither:
// the mark does not depend on how loudly a line was recorded, and the lines at half speed are
// marked among the others; also where they lie quieter than the others of the source.
struct QuietLines {
    double peak;
    bool dither;
    double slow_peak = 0;  // the lines at half speed's, where not the others' peak
};

void PrintTo(const QuietLines& lines, std::ostream* out) {
    *out << lines.peak << " steps over " << (lines.dither ? "dither" : "digital silence");
    if (lines.slow_peak > 0) *out << ", those at half speed " << lines.slow_peak;
}

class QuietHalfSpeed : public testing::TestWithParam<QuietLines> {};

TEST_P(QuietHalfSpeed, TheLinesAtHalfSpeedAreMarkedAndNoOther) {
    TemporaryDirectory work;
    const std::string quiet = slow_lines_source(
        GetParam().peak, GetParam().slow_peak > 0 ? std::optional<double>(GetParam().slow_peak) : std::nullopt);
    write_file(work.file("SE04_01.bin"), GetParam().dither ? over_hum(quiet, 0) : quiet);
    const RunResult run = run_plomclips(work, {"SE04_01.bin"});
    ASSERT_EQ(0, run.status) << run.errors;
    const std::vector<std::string> lines = row_lines(run.output);
    ASSERT_EQ(SLOW_LINES.size(), lines.size()) << run.output;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(SLOW_LINES[i], lines[i].find(to_cp932(MARKED)) != std::string::npos) << "row " << i + 1 << "\n"
                                                                                       << run.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Peaks, QuietHalfSpeed,
                         testing::Values(QuietLines{16, false}, QuietLines{8, false}, QuietLines{5, false},
                                         QuietLines{16, true}, QuietLines{12, true}, QuietLines{8, true},
                                         QuietLines{7, true}, QuietLines{6, true}, QuietLines{5, true},
                                         QuietLines{14, true, 6}, QuietLines{16, true, 5}),
                         [](const auto& info) {
                             return std::to_string(static_cast<int>(info.param.peak)) + "Steps" +
                                    (info.param.dither ? "OverDither" : "") +
                                    (info.param.slow_peak > 0
                                         ? "HalfSpeedAt" + std::to_string(static_cast<int>(info.param.slow_peak))
                                         : "");
                         });

TEST(ClipHalfSpeed, OffTheRosterTheMarkEndsTheRow) {
    TemporaryDirectory work;
    write_file(work.file("voice.bin"), SLOW_LINES_SOURCE);
    const RunResult run = run_plomclips(work, {"voice.bin"});
    ASSERT_EQ(0, run.status) << run.errors;
    EXPECT_NE(std::string::npos, run.output.find(to_cp932(COLUMNS + "\n")));
    const std::vector<std::string> lines = row_lines(run.output);
    ASSERT_EQ(SLOW_LINES.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        // A row ends with its peak, or with the mark: no blanks at its end.
        const std::string mark = to_cp932(MARKED);
        const bool ends_marked =
            lines[i].size() > mark.size() && lines[i].substr(lines[i].size() - mark.size()) == mark;
        EXPECT_EQ(SLOW_LINES[i], ends_marked) << lines[i];
        EXPECT_NE(' ', lines[i].back());
    }
}

// The noise of the pauses, hum with a pitch of its own, is taken out of the lines' measures:
// the same lines are marked.
TEST(ClipHalfSpeed, OverMainsHumTheSameLinesAreMarked) {
    TemporaryDirectory work;
    write_file(work.file("voice.bin"), over_hum(SLOW_LINES_SOURCE));
    const RunResult run = run_plomclips(work, {"voice.bin"});
    ASSERT_EQ(0, run.status) << run.errors;
    const std::vector<std::string> lines = row_lines(run.output);
    ASSERT_EQ(SLOW_LINES.size(), lines.size()) << run.output;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(SLOW_LINES[i], lines[i].find(to_cp932(MARKED)) != std::string::npos) << lines[i];
    }
}

TEST(ClipHalfSpeed, LabelsOfMarkedClipsEndInTimesTwo) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), SLOW_LINES_SOURCE);
    const RunResult run = run_plomclips(work, {"--labels", "clips.txt", "SE04_01.bin"});
    ASSERT_EQ(0, run.status) << run.errors;
    std::istringstream labels(read_file(work.file("clips.txt")));
    size_t count = 0;
    for (std::string line; std::getline(labels, line); ++count) {
        ASSERT_LT(count, SLOW_LINES.size());
        char name[64];
        std::snprintf(name, sizeof name, "\tSE04_01-%02zu%s", count + 1, SLOW_LINES[count] ? " ×2" : "");
        EXPECT_EQ(name, line.substr(line.find('\t', line.find('\t') + 1))) << line;
    }
    EXPECT_EQ(SLOW_LINES.size(), count);
}

// The export writes every clip at --rate; with --x2-marked the marked ones declare twice it,
// their samples unchanged, and their names say so with -x2, as the page's saves do.
TEST(ClipHalfSpeed, ExportWritesMarkedClipsAtTwiceTheRateWhenAsked) {
    for (const bool twice : {false, true}) {
        TemporaryDirectory work;
        write_file(work.file("SE04_01.bin"), SLOW_LINES_SOURCE);
        std::vector<std::string> args = {"SE04_01.bin", "--export", "clips"};
        if (twice) args.push_back("--x2-marked");
        const RunResult run = run_plomclips(work, args);
        ASSERT_EQ(0, run.status) << run.errors;
        const std::vector<TableRow> rows = table_rows(run.output);
        ASSERT_EQ(SLOW_LINES.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const uint32_t rate = twice && SLOW_LINES[i] ? 22050 : 11025;
            char name[64];
            std::snprintf(name, sizeof name, "clips/SE04_01-%02zu%s.wav", i + 1, rate == 22050 ? "-x2" : "");
            EXPECT_EQ(wave_header(static_cast<uint32_t>(rows[i].length), rate) +
                          unsigned_samples(SLOW_LINES_SOURCE.substr(rows[i].start, rows[i].length)),
                      read_file(work.file(name)))
                << name;
        }
    }
}

TEST(ClipHalfSpeed, MarkedWithoutExportIsAUsageError) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), SLOW_LINES_SOURCE);
    const RunResult run = run_plomclips(work, {"--x2-marked", "SE04_01.bin"});
    EXPECT_EQ(2, run.status);
    EXPECT_EQ("", run.output);
    EXPECT_EQ(to_cp932("plomclips: --x2-marked は --export と一緒に指定して下さい。\n" + SEE_HELP), run.errors);
}

TEST(ClipHalfSpeed, PictureAndPageShowTheMark) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), SLOW_LINES_SOURCE);
    const RunResult run = run_plomclips(work, {"--picture", "clips.svg", "--page", "clips.html", "SE04_01.bin"});
    ASSERT_EQ(0, run.status) << run.errors;
    const std::vector<TableRow> rows = table_rows(run.output);
    ASSERT_EQ(SLOW_LINES.size(), rows.size());
    const std::string svg = read_file(work.file("clips.svg"));
    const std::string page = read_file(work.file("clips.html"));
    for (size_t i = 0; i < rows.size(); ++i) {
        char number[48];
        std::snprintf(number, sizeof number, ">%zu%s</text>", i + 1, SLOW_LINES[i] ? " ×2" : "");
        EXPECT_NE(std::string::npos, svg.find(number)) << number;
        char clip[64];
        std::snprintf(clip, sizeof clip, "[%llu,%llu,", static_cast<unsigned long long>(rows[i].start),
                      static_cast<unsigned long long>(rows[i].length));
        const size_t at = page.find(clip);
        ASSERT_NE(std::string::npos, at) << clip;
        const size_t close = page.find(']', at);
        EXPECT_EQ(SLOW_LINES[i] ? ",1" : ",0", page.substr(close - 2, 2)) << page.substr(at, close - at + 1);
    }
}

// The media of recorded voices, through the binary: a line at half speed is marked where
// every clip over it is, another line is marked where any clip over it is.
struct VoiceSet {
    const char* name;
    std::vector<std::string> voices;
    double fewest_marked;  // of the lines at half speed
    double most_marked;    // of the others
    double level_db = 0;   // every line's level this much lower: the same medium recorded quietly
    int most_split = -1;   // lines of seed 1 found as more than one clip, at most (-1: not counted)
};

// The voice's medium for a seed at the set's level.
HalfSpeedRecipe recipe_of(const VoiceSet& set, const std::string& voice, bool dither, uint32_t seed) {
    HalfSpeedRecipe recipe = half_speed_recipe(voice, dither, seed);
    recipe.quietest_db += set.level_db;
    recipe.loudest_db += set.level_db;
    return recipe;
}

void PrintTo(const VoiceSet& set, std::ostream* out) { *out << set.name; }

// The constants were chosen on the tuning set, on four other draws (seeds 3 to 6) of the
// unseen voices and on the game's lines of seeds 1 to 8; the survey judged them on draws it
// had not looked at (bench/half_speed_survey.cpp). The bounds keep today's figures for seed 1:
// the tuning set 62 of 64 and none else, the unseen voices 84 of 96 and 1 of 294, the new
// voices (klettres-data's syllables of Setswana and Dutch) 15 of 17 and none else, and the
// game's sentences 30 of 32 and none else; short of the aim of 95 % marked. The measures
// are the same bits in every build on every processor (platform/portable_math.h), and so
// are the figures. Low voices and high: klettres-data's German letters and syllables are of
// two speakers, and only Dutch letters are of one; the game's two speakers are a woman's
// voice (m) and a man's (v). The quiet sets are the same media 18 dB lower, every line
// peaking at 4 to 16 steps (lines of -30 to -18 dB); their bounds keep today's figures for
// seed 1, the tuning set 57 of 64 and none else, the game's sentences 20 of 32 and none else
// (40 and 14 before the voicing bound for noise spread evenly followed the line's own peak;
// 19 and 8 with the voicing bounds of full level, 32 and 11 with those of a quiet source
// before the bound for noise spread evenly; 39 and 16 before the finder read a quiet source
// over dither as one over digital silence, when 4 of those marks were on pieces of lines it
// split, and es over dither had none of its 3); the game's short of the aim of 80 % marked. At full level the lines found as
// more than one clip are held to today's count (the game's long sentences pause within).
const std::vector<VoiceSet> VOICE_SETS = {
    {"Tuning", {"fr", "hu", "da", "de/syllab", "de/alpha", "es", "cs", "ar"}, 0.9, 0, 0, 1},
    {"Unseen",
     {"nds", "ml", "en", "lt", "pt_BR", "en_GB", "uk", "nl/alpha", "ru", "he", "it", "nb/alpha"},
     0.85,
     0.01,
     0,
     4},
    {"NewVoices", {"tn/syllab", "nl/syllab"}, 0.7, 0, 0, 0},
    {"GameSentences", {"fillets/cs/m", "fillets/cs/v", "fillets/nl/m", "fillets/nl/v"}, 0.85, 0, 0, 20},
    {"TuningQuiet", {"fr", "hu", "da", "de/syllab", "de/alpha", "es", "cs", "ar"}, 0.89, 0, -18},
    {"GameSentencesQuiet", {"fillets/cs/m", "fillets/cs/v", "fillets/nl/m", "fillets/nl/v"}, 0.62, 0, -18},
};

class HalfSpeedMedia : public testing::TestWithParam<VoiceSet> {};

TEST_P(HalfSpeedMedia, MarkTheLinesAtHalfSpeedAndFewOthers) {
    for (const std::string& voice : GetParam().voices) {
        if (!can_make_half_speed_media(voice))
            GTEST_SKIP() << "sox, klettres-data and fillets-ng-data-cs and -nl make the media";
    }
    int slow = 0, slow_marked = 0, others = 0, others_marked = 0, split = 0;
    std::ostringstream report;
    for (const std::string& voice : GetParam().voices) {
        for (const bool dither : {false, true}) {
            TemporaryDirectory work;
            const HalfSpeedMedium medium = shared_medium(recipe_of(GetParam(), voice, dither, 1), work.path);
            write_file(work.file("SE03_01.bin"), medium.bytes);
            const RunResult run = run_plomclips(work, {"SE03_01.bin"});
            ASSERT_EQ(0, run.status) << run.errors;
            const std::vector<TableRow> rows = table_rows(run.output);
            const std::vector<std::string> lines = row_lines(run.output);
            std::vector<int> clips(medium.lines.size(), 0);
            std::vector<int> marked(medium.lines.size(), 0);
            for (size_t i = 0; i < rows.size(); ++i) {
                const int line = line_of_clip(medium.lines, rows[i].start, rows[i].start + rows[i].length);
                const bool mark = lines[i].find(to_cp932(MARKED)) != std::string::npos;
                if (line < 0) {
                    others_marked += mark;
                    continue;
                }
                ++clips[static_cast<size_t>(line)];
                marked[static_cast<size_t>(line)] += mark;
            }
            int medium_marked = 0, medium_false = 0;
            for (size_t l = 0; l < medium.lines.size(); ++l) {
                split += clips[l] > 1;
                if (medium.half_speed[l]) {
                    ++slow;
                    medium_marked += clips[l] > 0 && marked[l] == clips[l];
                } else {
                    ++others;
                    medium_false += marked[l] > 0;
                }
            }
            slow_marked += medium_marked;
            others_marked += medium_false;
            report << voice << (dither ? " over dither: " : " over silence: ") << medium_marked << " of "
                   << std::count(medium.half_speed.begin(), medium.half_speed.end(), true) << " at half speed marked, "
                   << medium_false << " others\n";
        }
    }
    std::printf("%s: %d of %d lines at half speed marked, %d of %d others\n", GetParam().name, slow_marked, slow,
                others_marked, others);
    EXPECT_GE(slow_marked, GetParam().fewest_marked * slow) << report.str();
    EXPECT_LE(others_marked, GetParam().most_marked * others) << report.str();
    // The faint background of a recording, a step or two over digital silence, parts no more
    // lines than today.
    if (GetParam().most_split >= 0) {
        EXPECT_LE(split, GetParam().most_split) << report.str();
    }
}

// The seeds whose media the two builds measure.
const std::vector<uint32_t> COMPARED_SEEDS = {1, 2, 3, 4};

// The Windows build finds, measures and marks the lines of the media as the Linux build does,
// every measure to its last bit, on whatever processor runs it: a line near a bound is judged
// the same by both.
TEST_P(HalfSpeedMedia, TheWindowsBuildMeasuresEveryLineToTheSameBits) {
    if (!testing_windows()) GTEST_SKIP() << "compares the Windows build with the Linux one";
    for (const std::string& voice : GetParam().voices) {
        if (!can_make_half_speed_media(voice))
            GTEST_SKIP() << "sox, klettres-data and fillets-ng-data-cs and -nl make the media";
    }
    // With the C libraries' logarithms, a Dutch sentence of seed 4 had its pitch a bit apart in the two builds.
    // Each build measures all of a voice's media in one run.
    for (const std::string& voice : GetParam().voices) {
        TemporaryDirectory work;
        std::vector<std::string> names;
        for (const uint32_t seed : COMPARED_SEEDS) {
            for (const bool dither : {false, true}) {
                names.push_back("seed" + std::to_string(seed) + (dither ? "-dither.bin" : "-silence.bin"));
                write_file(work.file(names.back()),
                           shared_medium(recipe_of(GetParam(), voice, dither, seed), work.path).bytes);
            }
        }
        std::string linux_command = "cd '" + work.path + "' && '" + linux_program("line_measures") + "'";
        for (const std::string& name : names) linux_command += " " + name;
        int status = -1;
        const std::string on_linux = shell_output(linux_command, &status);
        ASSERT_EQ(0, status) << voice;
        RunSetup setup;
        setup.program = "line_measures";
        setup.args = names;
        setup.directory = work.path;
        const RunResult on_windows = run_program(setup);
        ASSERT_EQ(0, on_windows.status) << voice << ": " << on_windows.errors;
        std::string windows_lines = on_windows.output;
        std::erase(windows_lines, '\r');
        EXPECT_EQ(on_linux, windows_lines) << voice;
    }
}

// The lines of a source are measured on several threads where there are processors for them:
// on one thread and on eight, the build under test finds, measures and marks every line of the
// media alike, to the last bit.
TEST_P(HalfSpeedMedia, OneThreadAndEightMeasureEveryLineToTheSameBits) {
    for (const std::string& voice : GetParam().voices) {
        if (!can_make_half_speed_media(voice))
            GTEST_SKIP() << "sox, klettres-data and fillets-ng-data-cs and -nl make the media";
    }
    TemporaryDirectory work;
    std::vector<std::string> names;
    for (const std::string& voice : GetParam().voices) {
        for (const bool dither : {false, true}) {
            names.push_back(std::to_string(names.size()) + ".bin");
            write_file(work.file(names.back()), half_speed_medium(half_speed_recipe(voice, dither, 2), work.path).bytes);
        }
    }
    std::string measures[2];
    for (const int threads : {1, 8}) {
        RunSetup setup;
        setup.program = "line_measures";
        setup.args = {"--threads", std::to_string(threads)};
        setup.args.insert(setup.args.end(), names.begin(), names.end());
        setup.directory = work.path;
        const RunResult run = run_program(setup);
        ASSERT_EQ(0, run.status) << threads << " threads: " << run.errors;
        measures[threads == 1 ? 0 : 1] = run.output;
    }
    EXPECT_NE(std::string::npos, measures[0].find(" x2")) << "some line is marked";
    EXPECT_EQ(measures[0], measures[1]);
}

INSTANTIATE_TEST_SUITE_P(Voices, HalfSpeedMedia, testing::ValuesIn(VOICE_SETS),
                         [](const auto& info) { return std::string(info.param.name); });

// The media above, made once for the tests that read them and their re-runs on the Windows
// build: each voice's over both floors, of seed 1, which both tests read, and of the other
// seeds the builds compare, which only the comparison reads (tests/CMakeLists.txt leaves
// those out where there is no Windows build).
class HalfSpeedMediaMade : public testing::TestWithParam<VoiceSet> {
  protected:
    void make(const std::vector<uint32_t>& seeds) {
        for (const std::string& voice : GetParam().voices) {
            if (!can_make_half_speed_media(voice))
                GTEST_SKIP() << "sox, klettres-data and fillets-ng-data-cs and -nl make the media";
        }
        for (const std::string& voice : GetParam().voices) {
            for (const uint32_t seed : seeds) {
                for (const bool dither : {false, true}) {
                    TemporaryDirectory work;
                    if (!make_shared_medium(recipe_of(GetParam(), voice, dither, seed), work.path))
                        GTEST_SKIP() << "no folder is named for the shared media";
                }
            }
        }
    }
};

TEST_P(HalfSpeedMediaMade, OfSeedOne) { make({COMPARED_SEEDS.front()}); }

TEST_P(HalfSpeedMediaMade, OfTheSeedsOnlyCompared) { make({COMPARED_SEEDS.begin() + 1, COMPARED_SEEDS.end()}); }

INSTANTIATE_TEST_SUITE_P(Voices, HalfSpeedMediaMade, testing::ValuesIn(VOICE_SETS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
