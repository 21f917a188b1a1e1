// Random answer streams and command lines through the real binary: every run ends with
// status 0 or 1, says nothing on standard error, and leaves either a well-formed out.wav
// (after status 0) or nothing (after status 1).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/plomwave_run.h"

namespace {

// Builds the number from its last byte down, so the first byte ends lowest: 11 2B 00 00 in
// hexadecimal gives 0x2B11, which is 11025. The size may be at most 4, and the bytes must reach
// offset + size.
uint32_t little_endian_at(const std::string& bytes, size_t offset, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

// Draws the answers and arguments of all runs from a single seeded generator, so a failing run
// comes back only when the draws before it are the same. Adding or moving a draw changes
// everything after it.
class RandomRun {
  public:
    explicit RandomRun(uint32_t seed) : random_(seed) {}

    // A number from 0 to limit - 1; limit must be at least 1, since 0 - 1 would wrap to the
    // largest size_t.
    size_t below(size_t limit) { return std::uniform_int_distribution<size_t>(0, limit - 1)(random_); }

    // Bytes of no digit, so that no run asks for an enormous cut by accident.
    std::string noise() {
        std::string text;
        for (size_t i = below(6) + 1; i > 0; --i) {
            char c = static_cast<char>(below(256));
            if (c >= '0' && c <= '9') c = 'x';
            // The text may become a command-line argument, which a zero byte would cut short.
            if (c == '\0') c = ' ';
            text += c;
        }
        return text;
    }

    std::string answer() {
        switch (below(9)) {
            case 0: return std::to_string(below(10));
            // Made signed before the minus, which on an unsigned size_t would wrap to a huge
            // positive number.
            case 1: return std::to_string(-static_cast<int64_t>(below(300000)));
            case 2: return std::to_string(below(300000));
            // More than 32 bits can hold, and in the next case the smallest 32-bit number, to try
            // the limits of number parsing.
            case 3: return "99999999999";
            case 4: return "-2147483648";
            case 5: return below(2) ? "+" : "-";
            case 6: return std::to_string(below(3)) + noise();
            case 7: return "1";
            default: return noise();
        }
    }

    std::string answers() {
        std::string text;
        const char* separators[] = {" ", "\n", "\t", "\r\n", "  \n"};
        // From no answers to nine, so some runs reach the end of their input while still asking.
        for (size_t i = below(10); i > 0; --i) text += answer() + separators[below(5)];
        return text;
    }

    std::vector<std::string> arguments(const std::string& source_directory) {
        switch (below(7)) {
            case 0: return {};
            case 1: return {std::to_string(below(10))};
            case 2: return {source_directory + "/"};
            case 3: return {source_directory + "/", std::to_string(below(10)) + noise()};
            case 4: return {noise(), noise()};
            case 5: return {noise()};
            default: return {"a", "b", "c"};
        }
    }

  private:
    std::mt19937 random_;
};

TEST(RandomRuns, EndWithStatusZeroOrOneAndLeaveAWellFormedFileOrNone) {
    constexpr int RUNS = 150;
    RandomRun random(20261220);
    int written = 0;
    for (int run = 0; run < RUNS; ++run) {
        TemporaryDirectory work;
        const std::string sources = work.file("cd");
        ASSERT_EQ(0, mkdir(sources.c_str(), 0755));
        for (int row = 0; row < 8; ++row) {
            const std::string name = "SE0" + std::to_string(row) + "_01.bin";
            const std::string bytes = pattern_bytes(random.below(3000));
            write_file(work.file(name), bytes);
            // The same bytes lie in both folders, so a run finds equal sources with or without a
            // folder argument. A source may be empty, and none is longer than 2999 bytes, far
            // below many of the drawn answers.
            write_file(sources + "/" + name, bytes);
        }
        RunSetup setup;
        setup.args = random.arguments(sources);
        setup.input = random.answers();
        setup.directory = work.path;
        const RunResult result = run_program(setup);
        SCOPED_TRACE("run " + std::to_string(run) + ", answers: " + testing::PrintToString(setup.input));
        ASSERT_TRUE(result.status == 0 || result.status == 1) << result.status;
        EXPECT_EQ("", result.errors);
        const std::string out = work.file("out.wav");
        ASSERT_EQ(result.status == 0, file_exists(out));
        // Eight sources and the folder cd make nine names; out.wav is the tenth.
        EXPECT_EQ(result.status == 0 ? 10u : 9u, directory_names(work.path).size()) << "a stray file";
        if (result.status != 0) continue;
        ++written;
        const std::string wave = read_file(out);
        ASSERT_GE(wave.size(), 44u);
        EXPECT_EQ("RIFF", wave.substr(0, 4));
        // The RIFF size leaves out its own first 8 bytes, and the data size below leaves out the
        // 44-byte header.
        EXPECT_EQ(wave.size() - 8, little_endian_at(wave, 4, 4));
        EXPECT_EQ("WAVEfmt ", wave.substr(8, 8));
        EXPECT_EQ(11025u, little_endian_at(wave, 24, 4));
        EXPECT_EQ("data", wave.substr(36, 4));
        EXPECT_EQ(wave.size() - 44, little_endian_at(wave, 40, 4));
    }
    // The streams must reach the writer often enough, and fail often enough, to mean something.
    EXPECT_GT(written, RUNS / 10);
    // With 150 runs, between 16 and 134 of them must have written a file.
    EXPECT_LT(written, RUNS - RUNS / 10);
}

}  // namespace
