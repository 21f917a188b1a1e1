// The first pass over a large source in pieces, on several threads: the same summary as the
// pass that reads it from start to end, and the same refusal of a source whose size changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "clips/detector.h"
#include "clips/source_scan.h"

namespace {

struct ClosedFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, ClosedFile>;

// A temporary file of the bytes.
File file_of(const std::vector<unsigned char>& bytes) {
    File file(std::tmpfile());
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
    EXPECT_EQ(std::fflush(file.get()), 0);
    std::rewind(file.get());
    return file;
}

// Noise whose loudness steps from window to window, with stretches of silence and of full
// swings between, so that every window's low, high and energy differ from its neighbours'.
std::vector<unsigned char> varied_bytes(size_t count) {
    std::mt19937 random(32);
    std::vector<unsigned char> bytes(count);
    for (size_t i = 0; i < count; i += 97) {
        const int reach = static_cast<int>(random() % 129);
        for (size_t k = i; k < std::min(count, i + 97); ++k) {
            const int value = reach == 0 ? 0 : static_cast<int>(random() % (2 * reach)) - reach;
            bytes[k] = static_cast<unsigned char>(static_cast<signed char>(std::clamp(value, -128, 127)));
        }
    }
    return bytes;
}

// The summary as the pass from start to end makes it, in blocks of an odd length that cut
// windows.
WindowSummary summary_in_one_run(const std::vector<unsigned char>& bytes, size_t window_size) {
    WindowSummary summary = start_window_summary(window_size, bytes.size());
    for (size_t at = 0; at < bytes.size(); at += 1000)
        add_samples(summary, bytes.data() + at, std::min<size_t>(1000, bytes.size() - at));
    finish_window(summary);
    return summary;
}

struct PieceCase {
    const char* name;
    size_t window_size;
    size_t bytes;       // the source's length: a few MiB, past the one the pieces start at
    size_t block_size;  // the block each thread reads into
    size_t threads;
};

void PrintTo(const PieceCase& piece, std::ostream* out) { *out << piece.name; }

class FirstPass : public testing::TestWithParam<PieceCase> {};

TEST_P(FirstPass, InPiecesGivesTheSummaryOfOneRun) {
    const PieceCase& piece = GetParam();
    const std::vector<unsigned char> bytes = varied_bytes(piece.bytes);
    const WindowSummary expected = summary_in_one_run(bytes, piece.window_size);
    const File file = file_of(bytes);
    std::vector<unsigned char> block(piece.block_size);
    WindowSummary summary = start_window_summary(piece.window_size, bytes.size());
    ASSERT_TRUE(summarise_source(file.get(), bytes.size(), piece.threads, block, summary));
    EXPECT_EQ(summary.sample_count, expected.sample_count);
    EXPECT_EQ(summary.lows, expected.lows);
    EXPECT_EQ(summary.highs, expected.highs);
    EXPECT_EQ(summary.energies, expected.energies);
    EXPECT_TRUE(summary.open_window.empty());
    EXPECT_FALSE(summary.change_pass);
}

// Blocks of whole windows and blocks that are not; a last window short of a whole one, and
// none; two threads and more, and as many as there are processors (up to 4).
INSTANTIATE_TEST_SUITE_P(
    Sources, FirstPass,
    testing::Values(PieceCase{"UsualWindowsShortLastWindowFourThreads", 112, 4 * 1024 * 1024 + 4099, 64 * 1024, 4},
                    PieceCase{"UsualWindowsWholeLastWindowEightThreads", 112, 112 * 40000, 112 * 37, 8},
                    PieceCase{"NarrowWindowsOddBlocksThreeThreads", 80, 4 * 1024 * 1024 + 79, 4001, 3},
                    PieceCase{"UsualWindowsTwoThreads", 112, 5 * 1024 * 1024 + 1, 64 * 1024, 2},
                    PieceCase{"EveryProcessor", 112, 4 * 1024 * 1024 + 500, 64 * 1024, 0}),
    [](const testing::TestParamInfo<PieceCase>& info) { return info.param.name; });

// A source said to hold fewer bytes than it has (it grew since its size was taken) or more
// (it shrank) is refused, whether its last window is whole or not.
TEST(FirstPassRefuses, ASourceOfAnotherSizeThanItWasSaidToHave) {
    const std::vector<unsigned char> bytes = varied_bytes(112 * 40000);
    const File file = file_of(bytes);
    std::vector<unsigned char> block(64 * 1024);
    for (const size_t said : {bytes.size() - 1, bytes.size() - 112, bytes.size() + 1, bytes.size() + 70000}) {
        WindowSummary summary = start_window_summary(112, said);
        EXPECT_FALSE(summarise_source(file.get(), said, 4, block, summary)) << said << " of " << bytes.size();
    }
}

}  // namespace
