// Random sources and options through the real plomclips: every clip lies inside its source,
// the clips are sorted and disjoint, each export holds exactly the source's bytes of its
// clip, converted, and each printed command has the real plomwave cut exactly that clip.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/clips_table.h"
#include "tests/plomwave_run.h"

namespace {

// One generated round: the test writes the bytes to a file and passes the options, each flag and
// its value as separate arguments, ahead of its own.
struct RandomSource {
    std::string bytes;
    std::vector<std::string> options;
};

// Every choice draws from the caller's generator, so adding, removing or reordering a draw changes
// this source and all the later ones.
RandomSource random_source(std::mt19937& random) {
    // Gives 0 to limit - 1; limit must be above zero, as it is the divisor.
    const auto below = [&](int limit) { return static_cast<int>(random() % static_cast<unsigned>(limit)); };
    RandomSource source;
    // Held as int, since overlapping bursts add up beyond what one byte can hold.
    std::vector<int> samples(static_cast<size_t>(2000 + below(60000)), 0);
    const int dc = below(41) - 20;
    const bool dither = below(2) == 1;
    // Bursts of noise or tone, of any length and level, anywhere, overlapping or not.
    for (int burst = below(8); burst > 0; --burst) {
        const auto start = static_cast<size_t>(below(static_cast<int>(samples.size())));
        // start is at most the last index, so at least one sample remains, and a burst near the
        // end is cut off there.
        const auto length = std::min(samples.size() - start, static_cast<size_t>(1 + below(8000)));
        const int amplitude = 1 + below(127);
        const double period = 5 + below(200);
        for (size_t i = 0; i < length; ++i) {
            // About one sample in three is noise within the amplitude, and the others follow the
            // sine.
            samples[start + i] += below(3) == 0 ? below(2 * amplitude + 1) - amplitude
                                                : static_cast<int>(amplitude * std::sin(2 * 3.14159 * i / period));
        }
    }
    source.bytes.resize(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        const int noise = dither ? below(3) - 1 : 0;
        // Clamped before narrowing: 120 + 1 + 20 = 141 is stored as 127, where the bare cast would
        // wrap it to -115.
        source.bytes[i] = static_cast<char>(std::clamp(samples[i] + noise + dc, -128, 127));
    }
    const auto decimal = [&](double low, double high) {
        return std::to_string(std::uniform_real_distribution<double>(low, high)(random));
    };
    // Each option is drawn on its own; one left out leaves plomclips at its default.
    if (below(2)) source.options.insert(source.options.end(), {"--threshold", decimal(0.5, 40)});
    if (below(2)) source.options.insert(source.options.end(), {"--min-pause", decimal(0.01, 2)});
    if (below(2)) source.options.insert(source.options.end(), {"--min-line", decimal(0, 0.5)});
    if (below(2)) source.options.insert(source.options.end(), {"--padding", decimal(0, 1)});
    if (below(4) == 0) source.options.insert(source.options.end(), {"--rate", "22050"});
    return source;
}

TEST(ClipProperties, ClipsLieInsideAreDisjointAndExportAndCutTheirBytes) {
    // The fixed seed repeats the generator's sequence on each run, so the round number in a
    // failure message leads back to its source.
    std::mt19937 random(20261220);
    size_t clips_seen = 0;
    for (int round = 0; round < 25; ++round) {
        const RandomSource source = random_source(random);
        TemporaryDirectory work;
        write_file(work.file("SE05_01.bin"), source.bytes);
        RunSetup setup;
        setup.program = "plomclips";
        setup.args = source.options;
        setup.args.insert(setup.args.end(), {"--export", "clips", "SE05_01.bin"});
        setup.directory = work.path;
        const RunResult run = run_program(setup);
        std::string context = "round " + std::to_string(round) + ":";
        for (const std::string& option : source.options) context += " " + option;
        ASSERT_EQ(0, run.status) << context << "\n" << run.errors;
        const std::vector<TableRow> rows = table_rows(run.output);
        clips_seen += rows.size();
        // The search cannot mistake another option's value for the rate, because std::to_string
        // writes those with six decimals.
        const uint32_t rate =
            std::find(source.options.begin(), source.options.end(), "22050") != source.options.end() ? 22050 : 11025;
        // The end of the previous clip. Checking each start against it proves order and
        // disjointness together; a clip may begin exactly where the last one ended.
        uint64_t earliest = 0;
        for (const TableRow& row : rows) {
            EXPECT_LE(earliest, row.start) << context << "\n" << run.output;
            EXPECT_LE(row.start + row.length, source.bytes.size()) << context << "\n" << run.output;
            earliest = row.start + row.length;
            char name[32];
            std::snprintf(name, sizeof name, "clips/SE05_01-%02d.wav", row.number);
            // The whole file is compared, so a wrong header, a shifted sample or an extra byte at
            // the end fails.
            EXPECT_EQ(wave_header(static_cast<uint32_t>(row.length), rate) +
                          unsigned_samples(source.bytes.substr(row.start, row.length)),
                      read_file(work.file(name)))
                << context << " " << name;
        }
        if (testing_windows()) continue;  // the commands are for the POSIX shell
        const std::vector<CommandCut> cuts = run_table_commands(work.path, run.output);
        // Rows and cuts are paired by index below, so unequal counts must stop the test here.
        ASSERT_EQ(rows.size(), cuts.size()) << context << "\n" << run.output;
        for (size_t i = 0; i < cuts.size(); ++i) {
            ASSERT_EQ(0, cuts[i].status) << cuts[i].command;
            // No rate is passed, unlike for the exports: the expected header of a cut is the same
            // whether or not --rate was drawn.
            EXPECT_EQ(wave_header(static_cast<uint32_t>(rows[i].length)) +
                          unsigned_samples(source.bytes.substr(rows[i].start, rows[i].length)),
                      cuts[i].cut)
                << context << " " << cuts[i].command;
        }
    }
    // The rounds found clips to check, not only sources without any.
    EXPECT_GE(clips_seen, 25u);
}

}  // namespace
