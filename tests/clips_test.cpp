// plomclips end to end: arguments in; the table, the messages, the exit status and the
// files it writes out. The fixture's lines have sharp edges over digital silence, so where
// each lies is known to the sample.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/clips_table.h"
#include "tests/expected_texts.h"
#include "tests/fixture.h"
#include "tests/plomwave_run.h"
#include "tests/png_image.h"

namespace {

using namespace expected_clips;

const std::string FIXTURE = fixture_source();

struct ExpectedClip {
    size_t start;
    size_t length;
    std::string row;  // number, bytes, seconds and peak, as the table shows them
};

// The fixture's clips, each with its row of the table.
const std::vector<ExpectedClip> FIXTURE_CLIPS = [] {
    const std::vector<std::string> rows = {
        "   1        5169        5062     0.469     0.459       -6.0",
        "   2       16169        7812     1.467     0.709      -18.1",
        "   3       35969        3962     3.262     0.359       -0.1",
    };
    std::vector<ExpectedClip> clips;
    for (size_t i = 0; i < FIXTURE_EDGES.size(); ++i) clips.push_back({FIXTURE_EDGES[i].start, FIXTURE_EDGES[i].length, rows[i]});
    return clips;
}();

std::string fixture_table(const std::string& path, const std::string& prefix_word, bool roster_file) {
    std::string table = heading(path, "44100", "4.000", 3) + COLUMNS + (roster_file ? COMMAND_COLUMN : "") + "\n";
    for (const ExpectedClip& clip : FIXTURE_CLIPS) {
        table +=
            clip.row +
            (roster_file ? UNMARKED_BEFORE_COMMAND + "  " + cut_command(prefix_word, clip.start, clip.length) : "") +
            "\n";
    }
    return table;
}

class ClipTable : public testing::TestWithParam<Console> {};

TEST_P(ClipTable, RowsGiveBytesSecondsPeakAndThePlomwaveCommand) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), FIXTURE);
    const RunResult run = run_plomclips(work, {"SE04_01.bin"}, GetParam());
    EXPECT_EQ(console_bytes(fixture_table("SE04_01.bin", "", true), GetParam()), run.output);
    EXPECT_EQ("", run.errors);
    EXPECT_EQ(0, run.status);
}

INSTANTIATE_TEST_SUITE_P(Encodings, ClipTable, testing::Values(Console::shift_jis, Console::utf8),
                         [](const auto& info) { return info.param == Console::shift_jis ? "ShiftJis" : "Utf8"; });

TEST(ClipTable, SourceOffTheRosterHasNoCommands) {
    TemporaryDirectory work;
    write_file(work.file("voice.bin"), FIXTURE);
    const RunResult run = run_plomclips(work, {"voice.bin"});
    EXPECT_EQ(to_cp932(fixture_table("voice.bin", "", false)), run.output);
    EXPECT_EQ(0, run.status);
}

// The commands are the product too: run by the shell, each cuts exactly its clip. The
// folder's name has a quote, which the shell must not take as one.
TEST(ClipTable, EachCommandCutsItsClipThroughTheShell) {
    if (testing_windows()) GTEST_SKIP() << "runs the POSIX shell";
    TemporaryDirectory work;
    const std::string folder = "it's";
    ASSERT_EQ(0, mkdir(work.file(folder).c_str(), 0755));
    write_file(work.file(folder + "/SE04_01.bin"), FIXTURE);
    const RunResult run = run_plomclips(work, {folder + "/SE04_01.bin"});
    ASSERT_EQ(to_cp932(fixture_table(folder + "/SE04_01.bin", "'it'\\''s/'", true)), run.output);
    const std::vector<CommandCut> cuts = run_table_commands(work.path, run.output);
    ASSERT_EQ(FIXTURE_CLIPS.size(), cuts.size());
    for (size_t i = 0; i < cuts.size(); ++i) {
        ASSERT_EQ(0, cuts[i].status) << cuts[i].command;
        const ExpectedClip& clip = FIXTURE_CLIPS[i];
        EXPECT_EQ(
            wave_header(static_cast<uint32_t>(clip.length)) + unsigned_samples(FIXTURE.substr(clip.start, clip.length)),
            cuts[i].cut)
            << cuts[i].command;
    }
}

TEST(ClipLabels, AudacityLabelTrackInSecondsWithSixDecimals) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), FIXTURE);
    const RunResult run = run_plomclips(work, {"--labels", "clips.txt", "SE04_01.bin"});
    EXPECT_EQ(to_cp932(fixture_table("SE04_01.bin", "", true) + labels_written("clips.txt")), run.output);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(
        "0.468844\t0.927982\tSE04_01-01\n"
        "1.466576\t2.175147\tSE04_01-02\n"
        "3.262494\t3.621859\tSE04_01-03\n",
        read_file(work.file("clips.txt")));
}

TEST(ClipExport, EachClipIsAWaveFileOfItsBytes) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), FIXTURE);
    const RunResult run = run_plomclips(work, {"SE04_01.bin", "--export", "clips"});
    EXPECT_EQ(to_cp932(fixture_table("SE04_01.bin", "", true) + exported("clips", 3)), run.output);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ((std::vector<std::string>{"SE04_01-01.wav", "SE04_01-02.wav", "SE04_01-03.wav"}),
              directory_names(work.file("clips")));
    for (size_t i = 0; i < FIXTURE_CLIPS.size(); ++i) {
        const ExpectedClip& clip = FIXTURE_CLIPS[i];
        EXPECT_EQ(
            wave_header(static_cast<uint32_t>(clip.length)) + unsigned_samples(FIXTURE.substr(clip.start, clip.length)),
            read_file(work.file("clips/SE04_01-0" + std::to_string(i + 1) + ".wav")));
    }
}

// The export's names: by the source files unless --names characters, which names a roster
// file's clips after its character, as the page saves them; another file keeps its stem.
struct NamingCase {
    const char* name;
    std::vector<std::string> naming;
    std::string roster_stem;  // what the clips of SE04_01.bin are named after
};

void PrintTo(const NamingCase& naming, std::ostream* out) { *out << naming.name; }

class ClipExportNames : public testing::TestWithParam<NamingCase> {};

TEST_P(ClipExportNames, NameEachFileAsAskedWithTheSameBytes) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), FIXTURE);
    write_file(work.file("voice.bin"), FIXTURE);
    std::vector<std::string> args = {"SE04_01.bin", "voice.bin", "--export", "clips"};
    args.insert(args.end(), GetParam().naming.begin(), GetParam().naming.end());
    const RunResult run = run_plomclips(work, args);
    ASSERT_EQ(0, run.status) << run.errors;
    std::vector<std::string> expected;
    for (const std::string& stem : {GetParam().roster_stem, std::string("voice")}) {
        for (size_t i = 0; i < FIXTURE_CLIPS.size(); ++i) expected.push_back(stem + "-0" + std::to_string(i + 1) + ".wav");
    }
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, directory_names(work.file("clips")));
    for (size_t i = 0; i < expected.size(); ++i) {
        const ExpectedClip& clip = FIXTURE_CLIPS[i % FIXTURE_CLIPS.size()];
        EXPECT_EQ(
            wave_header(static_cast<uint32_t>(clip.length)) + unsigned_samples(FIXTURE.substr(clip.start, clip.length)),
            read_file(work.file("clips/" + expected[i])))
            << expected[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Naming, ClipExportNames,
                         testing::Values(NamingCase{"ByFilesUnlessAsked", {}, "SE04_01"},
                                         NamingCase{"ByFilesAsked", {"--names=files"}, "SE04_01"},
                                         NamingCase{"ByCharacters", {"--names", "characters"}, "ノエル"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Named after characters, a roster file and a file of the character's name would share
// their exports' names: refused before anything is written.
TEST(ClipExport, NamesByCharactersThatAFileSharesAreRefused) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), FIXTURE);
    write_file(work.file("ノエル.bin"), FIXTURE);
    const RunResult run =
        run_plomclips(work, {"SE04_01.bin", "ノエル.bin", "--export", "clips", "--names", "characters"}, Console::utf8);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ(same_export_names("SE04_01.bin", "ノエル.bin"), run.errors);
    EXPECT_FALSE(file_exists(work.file("clips")));
}

// A source known to be sampled at 22050: the files declare that rate, and the table counts
// seconds in it. At that rate the fixture's pauses last half as long, so the shortest pause
// is set shorter too.
TEST(ClipExport, RateDeclaresTheSourcesSampleRate) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), FIXTURE);
    const RunResult run =
        run_plomclips(work, {"--rate", "22050", "--min-pause", "0.2", "--export", "clips", "SE04_01.bin"});
    ASSERT_EQ(0, run.status) << run.errors;
    EXPECT_NE(std::string::npos, run.output.find(to_cp932(heading("SE04_01.bin", "44100", "2.000", 3))));
    const std::vector<TableRow> rows = table_rows(run.output);
    ASSERT_EQ(3u, rows.size());
    for (const TableRow& row : rows) {
        EXPECT_EQ(wave_header(static_cast<uint32_t>(row.length), 22050) +
                      unsigned_samples(FIXTURE.substr(row.start, row.length)),
                  read_file(work.file("clips/SE04_01-0" + std::to_string(row.number) + ".wav")));
    }
}

struct OptionReachCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<size_t, size_t>> clips;  // start and length of each, unlike the defaults'
};

void PrintTo(const OptionReachCase& reach, std::ostream* out) { *out << reach.name; }

// Each option's value reaches the run: each changes the clips from the defaults' in the way
// the fixture makes known, so that a value silently replaced by its default shows.
const std::vector<OptionReachCase> OPTION_REACH_CASES = {
    {"Defaults", {}, {{5169, 5062}, {16169, 7812}, {35969, 3962}}},
    // The -18 dB line is less than 25 dB above the floor of the fixture's quiet windows.
    {"Threshold", {"--threshold", "25"}, {{5169, 5062}, {35969, 3962}}},
    // The 0.15 s gap inside the second line parts it.
    {"MinPause", {"--min-pause=0.1"}, {{5169, 5062}, {16169, 3962}, {21119, 2862}, {35969, 3962}}},
    // The click of three samples at 30900 is a line.
    {"MinLine", {"--min-line", "0"}, {{5169, 5062}, {16169, 7812}, {30569, 665}, {35969, 3962}}},
    // The lines' own samples.
    {"Padding", {"--padding", "0"}, {{5500, 4400}, {16500, 7150}, {36300, 3300}}},
    // 0.03 s of padding is 150 samples at 5000.
    {"Rate", {"--rate", "5000"}, {{5350, 4700}, {16350, 7450}, {36150, 3600}}},
};

class OptionReach : public testing::TestWithParam<OptionReachCase> {};

TEST_P(OptionReach, ChangesTheClipsAsItsValueSays) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), FIXTURE);
    std::vector<std::string> args = GetParam().args;
    args.push_back("SE04_01.bin");
    const RunResult run = run_plomclips(work, args);
    ASSERT_EQ(0, run.status) << run.errors;
    std::vector<std::pair<size_t, size_t>> clips;
    for (const TableRow& row : table_rows(run.output)) clips.emplace_back(row.start, row.length);
    EXPECT_EQ(GetParam().clips, clips);
}

INSTANTIATE_TEST_SUITE_P(Options, OptionReach, testing::ValuesIn(OPTION_REACH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The eight roster files under a prefix, as plomwave finds them; a label track for each.
TEST(ClipMedium, RosterFilesUnderThePrefix) {
    TemporaryDirectory work;
    ASSERT_EQ(0, mkdir(work.file("cd").c_str(), 0755));
    for (int row = 0; row < 8; ++row) {
        write_file(work.file("cd/SE0" + std::to_string(row) + "_01.bin"),
                   burst_source(22050, {{5500 + 100 * static_cast<size_t>(row), 4400, 64}}));
    }
    const RunResult run = run_plomclips(work, {"--medium", "cd/", "--labels", "labels.txt"});
    ASSERT_EQ(0, run.status) << run.errors;
    std::string expected;
    for (int row = 0; row < 8; ++row) {
        const std::string name = "SE0" + std::to_string(row) + "_01";
        const size_t start = 5169 + 100 * static_cast<size_t>(row);
        char line[80];
        std::snprintf(line, sizeof line, "   1  %10zu        5062  %8.3f     0.459       -6.0", start, start / 11025.0);
        const std::string numbers = std::to_string(start) + " 5062";
        const std::string command = testing_windows()
                                        ? "echo " + numbers + "| plomwave cd/ " + std::to_string(row)
                                        : "printf '" + numbers + "\\n' | plomwave cd/ " + std::to_string(row);
        expected += (row > 0 ? "\n" : "") + heading("cd/" + name + ".bin", "22050", "2.000", 1) + COLUMNS +
                    COMMAND_COLUMN + "\n" + line + UNMARKED_BEFORE_COMMAND + "  " + command + "\n" +
                    labels_written("labels-" + name + ".txt");
        char label[64];
        std::snprintf(label, sizeof label, "%.6f\t%.6f\t%s-01\n", start / 11025.0, (start + 5062) / 11025.0,
                      name.c_str());
        EXPECT_EQ(label, read_file(work.file("labels-" + name + ".txt")));
    }
    EXPECT_EQ(to_cp932(expected), run.output);
}

// The clips' shading, as a renderer draws it: orange over the plot's light grey.
bool is_shading(const Pixel& pixel) {
    return pixel.red > 215 && pixel.green > 175 && pixel.green < 232 && pixel.blue > 115 && pixel.blue < 195;
}

bool is_plot(const Pixel& pixel) {
    return is_shading(pixel) || (std::abs(pixel.red - 244) <= 3 && std::abs(pixel.blue - 244) <= 3);
}

bool is_wave(const Pixel& pixel) { return pixel.blue > pixel.red + 60; }

struct Span {
    int first;
    int last;
};

// Rendered by a real SVG renderer, the picture shows each clip shaded where its line is,
// and the waveform loud inside the clips and flat between them; one row per source.
TEST(ClipPicture, RenderedRowsShowEachClipWhereItsLineIs) {
    if (!have_program("rsvg-convert")) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) renders the picture";
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), FIXTURE);
    write_file(work.file("voice.bin"), burst_source(22050, {{11000, 3300, 100}}));
    const RunResult run = run_plomclips(work, {"SE04_01.bin", "voice.bin", "--picture", "clips.svg"});
    ASSERT_EQ(0, run.status) << run.errors;
    const std::string render = "rsvg-convert '" + work.file("clips.svg") + "' -o '" + work.file("clips.png") + "'";
    ASSERT_EQ(0, std::system(render.c_str()));
    const Image image = read_png(read_file(work.file("clips.png")));

    // The rows are the bands of lines that hold shading.
    std::vector<Span> bands;
    std::vector<int> shaded(static_cast<size_t>(image.height), 0);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) shaded[static_cast<size_t>(y)] += is_shading(image.at(x, y));
        if (shaded[static_cast<size_t>(y)] == 0) continue;
        if (bands.empty() || bands.back().last != y - 1) bands.push_back({y, y});
        bands.back().last = y;
    }
    const std::vector<std::vector<ExpectedClip>> rows = {FIXTURE_CLIPS, {{10669, 3962, ""}}};
    const std::vector<size_t> lengths = {FIXTURE.size(), 22050};
    ASSERT_EQ(rows.size(), bands.size());
    for (size_t row = 0; row < rows.size(); ++row) {
        // The line of the band with the most shading crosses the clips clear of text and wave.
        int line = bands[row].first;
        for (int y = bands[row].first; y <= bands[row].last; ++y) {
            if (shaded[static_cast<size_t>(y)] > shaded[static_cast<size_t>(line)]) line = y;
        }
        int left = 0;
        while (left < image.width && !is_plot(image.at(left, line))) ++left;
        int right = image.width - 1;
        while (right > left && !is_plot(image.at(right, line))) --right;
        std::vector<Span> runs;
        for (int x = left; x <= right; ++x) {
            if (!is_shading(image.at(x, line))) continue;
            if (runs.empty() || runs.back().last != x - 1) runs.push_back({x, x});
            runs.back().last = x;
        }
        int top = line;
        while (top > 0 && is_plot(image.at(left + 1, top - 1))) --top;
        int bottom = line;
        while (bottom + 1 < image.height &&
               (is_plot(image.at(left + 1, bottom + 1)) || is_wave(image.at(left + 1, bottom + 1)))) {
            ++bottom;
        }
        const int middle = (top + bottom) / 2;
        const double pixels_per_sample = static_cast<double>(right - left + 1) / static_cast<double>(lengths[row]);
        ASSERT_EQ(rows[row].size(), runs.size()) << "row " << row;
        // The loudest the waveform reaches from the middle between two columns; the click
        // of the first row, which shows in the waveform but as no clip, left out on request.
        const int click = row == 0 ? left + static_cast<int>(30900 * pixels_per_sample) : -100;
        const auto loudest = [&](int from, int to, bool past_the_click) {
            int reach = 0;
            for (int x = from; x <= to; ++x) {
                if (past_the_click && std::abs(x - click) <= 2) continue;
                for (int y = top; y <= bottom; ++y) {
                    if (is_wave(image.at(x, y))) reach = std::max(reach, std::abs(y - middle));
                }
            }
            return reach;
        };
        if (row == 0) {
            EXPECT_GE(loudest(click - 1, click + 1, false), 20) << "the click";
        }
        for (size_t i = 0; i < runs.size(); ++i) {
            const ExpectedClip& clip = rows[row][i];
            EXPECT_NEAR(left + clip.start * pixels_per_sample, runs[i].first, 2) << "row " << row << " clip " << i + 1;
            EXPECT_NEAR(left + (clip.start + clip.length) * pixels_per_sample, runs[i].last + 1, 2)
                << "row " << row << " clip " << i + 1;
            EXPECT_GE(loudest(runs[i].first, runs[i].last, false), 4) << "row " << row << " clip " << i + 1;
            const int pause_first = i == 0 ? left + 1 : runs[i - 1].last + 2;
            EXPECT_LE(loudest(pause_first, runs[i].first - 2, true), 2) << "row " << row << " before clip " << i + 1;
        }
    }
}

struct PaddingCase {
    const char* name;
    std::string source;
    std::vector<std::string> options;
    std::vector<std::pair<size_t, size_t>> clips;  // start and length
};

void PrintTo(const PaddingCase& padding, std::ostream* out) { *out << padding.name; }

// Padding never overlaps a neighbour's: it stops halfway into a pause shorter than twice the
// padding. The fixture's lines end at 9900 and 23650 and start at 16500 and 36300; the
// middles of those pauses are 13200 and 29975.
const std::vector<PaddingCase> PADDING_CASES = {
    {"OneSecondOnTheFixture", FIXTURE, {"--padding", "1"}, {{0, 13200}, {13200, 16775}, {29975, 14125}}},
    // Two lines 250 samples apart, from 8300 to 8550: the middle is 8425.
    {"ShortPauseBetweenTwoLines",
     burst_source(22050, {{5000, 3300, 64}, {8550, 3300, 64}}),
     {"--min-pause", "0.01"},
     {{4669, 3756}, {8425, 3756}}},
};

class ClipPadding : public testing::TestWithParam<PaddingCase> {};

TEST_P(ClipPadding, StopsHalfwayIntoAShortPause) {
    TemporaryDirectory work;
    write_file(work.file("voice.bin"), GetParam().source);
    std::vector<std::string> args = GetParam().options;
    args.push_back("voice.bin");
    const RunResult run = run_plomclips(work, args);
    ASSERT_EQ(0, run.status) << run.errors;
    std::vector<std::pair<size_t, size_t>> clips;
    for (const TableRow& row : table_rows(run.output)) clips.emplace_back(row.start, row.length);
    EXPECT_EQ(GetParam().clips, clips) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipPadding, testing::ValuesIn(PADDING_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A clip's peak is that of its own samples. The line (5000 to 8300, at -18 dB) is padded by
// 0.2 s to 10505; a click at 10510, too short for a line and too far from it to be its tail,
// lies just past the clip but in the clip's last 10 ms window.
TEST(ClipTable, PeakIsThatOfTheClipsOwnSamples) {
    TemporaryDirectory work;
    write_file(work.file("voice.bin"), burst_source(22050, {{5000, 3300, 16}}, {10510}));
    const RunResult run = run_plomclips(work, {"--padding", "0.2", "--min-pause", "0.01", "voice.bin"});
    EXPECT_EQ(to_cp932(heading("voice.bin", "22050", "2.000", 1) + COLUMNS + "\n" +
                       "   1        2795        7710     0.254     0.699      -18.1\n"),
              run.output);
    EXPECT_EQ(0, run.status);
}

TEST(ClipTable, EmptyAndSilentSourcesHaveNoClips) {
    TemporaryDirectory work;
    write_file(work.file("empty.bin"), "");
    std::string dither(22050, '\0');
    for (size_t i = 0; i < dither.size(); ++i) dither[i] = static_cast<char>(static_cast<int>(i * 7919 % 3) - 1);
    write_file(work.file("silent.bin"), dither);
    const RunResult run = run_plomclips(work, {"empty.bin", "silent.bin", "--picture", "silence.svg"});
    EXPECT_EQ(to_cp932(no_clips("empty.bin", "0", "0.000") + "\n" + no_clips("silent.bin", "22050", "2.000") +
                       picture_written("silence.svg")),
              run.output);
    EXPECT_EQ("", run.errors);
    EXPECT_EQ(0, run.status);
}

TEST(ClipOptions, HelpAndVersion) {
    TemporaryDirectory work;
    const RunResult help = run_plomclips(work, {"--help"}, Console::utf8);
    EXPECT_EQ(0, help.status);
    EXPECT_EQ(0u, help.output.find("使い方: plomclips [オプション]... 元データ...\n")) << help.output;
    EXPECT_NE(std::string::npos, help.output.find("--threshold DB")) << help.output;
    // Every character of the help has its Shift-JIS code.
    EXPECT_EQ(to_cp932(help.output), run_plomclips(work, {"--help"}, Console::shift_jis).output);
    const RunResult version = run_plomclips(work, {"--version"});
    EXPECT_EQ("plomclips 0.5\n", version.output);
    EXPECT_EQ(0, version.status);
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;  // UTF-8
};

void PrintTo(const UsageCase& usage, std::ostream* out) { *out << usage.name; }

const std::vector<UsageCase> USAGE_CASES = {
    {"NoSource", {}, NO_SOURCE},
    {"UnknownLongOption", {"--frobnicate", "a.bin"}, unknown_option("--frobnicate")},
    {"UnknownShortOption", {"-x", "a.bin"}, unknown_option("-x")},
    {"MissingValue", {"a.bin", "--rate"}, missing_value("--rate")},
    {"ThresholdNotANumber", {"--threshold", "loud", "a.bin"}, bad_value("--threshold", "loud", "0.5", "40")},
    {"ThresholdZero", {"--threshold", "0", "a.bin"}, bad_value("--threshold", "0", "0.5", "40")},
    {"PauseNegative", {"--min-pause=-1", "a.bin"}, bad_value("--min-pause", "-1", "0.01", "60")},
    {"LineWithTrailingText", {"--min-line", "0.1s", "a.bin"}, bad_value("--min-line", "0.1s", "0", "60")},
    {"PaddingNotFinite", {"--padding", "nan", "a.bin"}, bad_value("--padding", "nan", "0", "1")},
    {"RateNotWhole", {"--rate", "22050.5", "a.bin"}, bad_value("--rate", "22050.5", "1000", "384000")},
    {"RateTooHigh", {"--rate", "99999999", "a.bin"}, bad_value("--rate", "99999999", "1000", "384000")},
    {"MediumAndSources", {"--medium", "cd/", "a.bin"}, MEDIUM_AND_SOURCES},
    {"LabelsForSeveralSources", {"--labels", "l.txt", "a.bin", "b.bin"}, LABELS_FOR_ONE},
    {"ExportEmpty", {"--export=", "a.bin"}, missing_value("--export")},
    {"LabelsEmpty", {"--labels", "", "a.bin"}, missing_value("--labels")},
    {"PictureEmpty", {"a.bin", "--picture="}, missing_value("--picture")},
    {"HelpWithAValue", {"--help=x"}, no_value("--help")},
    {"AbbreviatedVersionWithAValue", {"--vers=1"}, no_value("--version")},
    {"AmbiguousAbbreviation", {"--m", "cd/"}, ambiguous_option("--m", "--medium、--min-pause、--min-line")},
    {"AmbiguousAbbreviationWithAValue", {"--min=1", "a.bin"}, ambiguous_option("--min", "--min-pause、--min-line")},
    {"AbbreviationMissingItsValue", {"a.bin", "--ra"}, missing_value("--rate")},
    {"UnknownLongOptionWithAValue", {"--frobnicate=1", "a.bin"}, unknown_option("--frobnicate")},
    {"UnknownLetterInAGroup", {"-xV", "a.bin"}, unknown_option("-x")},
    {"OpenWithoutPage", {"--open", "a.bin"}, OPEN_WITHOUT_PAGE},
    {"NamesWithoutExport", {"--names", "characters", "a.bin"}, NAMES_WITHOUT_EXPORT},
    {"NamesOfNoKind", {"--names", "roster", "--export", "clips", "a.bin"}, bad_names("roster")},
    {"PageWithoutValue", {"a.bin", "--page"}, missing_value("--page")},
};

class ClipUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(ClipUsage, IsRefusedOnStandardErrorWithStatusTwo) {
    TemporaryDirectory work;
    write_file(work.file("a.bin"), FIXTURE);
    const RunResult run = run_plomclips(work, GetParam().args);
    EXPECT_EQ(to_cp932(GetParam().message), run.errors);
    EXPECT_EQ("", run.output);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ((std::vector<std::string>{"a.bin"}), directory_names(work.path));
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipUsage, testing::ValuesIn(USAGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    std::string output;              // UTF-8: what was said before the failure
    std::string errors;              // UTF-8
    std::vector<std::string> names;  // what the working directory holds afterwards
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

const std::vector<FailureCase> FAILURE_CASES = {
    {"MissingSource",
     {"SE04_01.bin", "missing.bin"},
     fixture_table("SE04_01.bin", "", true),
     cannot_open("missing.bin"),
     {"SE04_01.bin", "folder", "taken"}},
    // A folder alone is the medium in it: here one without the roster's files.
    // The medium's path is joined with the system's separator.
    {"SourceIsAFolder",
     {"folder"},
     "",
     cannot_open(testing_windows() ? "folder\\SE00_01.bin" : "folder/SE00_01.bin"),
     {"SE04_01.bin", "folder", "taken"}},
    {"ExportOntoAFile",
     {"--export", "taken", "SE04_01.bin"},
     fixture_table("SE04_01.bin", "", true),
     cannot_write("taken"),
     {"SE04_01.bin", "folder", "taken"}},
    {"PictureInAMissingFolder",
     {"--picture", "nowhere/p.svg", "SE04_01.bin"},
     fixture_table("SE04_01.bin", "", true),
     cannot_write("nowhere/p.svg"),
     {"SE04_01.bin", "folder", "taken"}},
    {"PageInAMissingFolder",
     {"--page", "nowhere/p.html", "SE04_01.bin"},
     fixture_table("SE04_01.bin", "", true),
     cannot_write("nowhere/p.html"),
     {"SE04_01.bin", "folder", "taken"}},
    {"LabelsInAMissingFolder",
     {"--labels", "nowhere/l.txt", "SE04_01.bin"},
     fixture_table("SE04_01.bin", "", true),
     cannot_write("nowhere/l.txt"),
     {"SE04_01.bin", "folder", "taken"}},
};

class ClipFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ClipFailure, IsSaidOnStandardErrorWithStatusOneAndLeavesNothingHalfWritten) {
    const FailureCase& failure = GetParam();
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), FIXTURE);
    ASSERT_EQ(0, mkdir(work.file("folder").c_str(), 0755));
    write_file(work.file("taken"), "a file, not a folder");
    const RunResult run = run_plomclips(work, failure.args);
    EXPECT_EQ(to_cp932(failure.output), run.output);
    EXPECT_EQ(to_cp932(failure.errors), run.errors);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(failure.names, directory_names(work.path));
    EXPECT_EQ("a file, not a folder", read_file(work.file("taken")));
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipFailure, testing::ValuesIn(FAILURE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The file-size limit, with SIGXFSZ at its default action: a failed write, said, and no
// part of the export left.
TEST(ClipExport, FileSizeLimitIsAWriteFailure) {
    if (testing_windows()) GTEST_SKIP() << "Windows has no SIGXFSZ, and Wine itself ends by it";
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), FIXTURE);
    ASSERT_EQ(0, mkdir(work.file("clips").c_str(), 0755));
    RunSetup setup;
    setup.program = "plomclips";
    setup.args = {"SE04_01.bin", "--export", "clips"};
    setup.directory = work.path;
    setup.file_size = 1000;
    setup.file_size_signal_ignored = false;
    const RunResult run = run_program(setup);
    EXPECT_EQ(to_cp932(fixture_table("SE04_01.bin", "", true)), run.output);
    EXPECT_EQ(to_cp932(cannot_write("clips/SE04_01-01.wav")), run.errors);
    EXPECT_EQ(1, run.status);
    EXPECT_TRUE(directory_names(work.file("clips")).empty());
}

}  // namespace
