// out.wav end to end: what the real binary writes for a given source and cut.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/expected_texts.h"
#include "tests/plomwave_run.h"

namespace {

// Takes ints, so values above 0x7F can be listed without a narrowing error. Zeros are kept too,
// because each byte is appended on its own and not as part of a C string.
std::string bytes(std::initializer_list<int> values) {
    std::string result;
    for (int value : values) result += static_cast<char>(value);
    return result;
}


// Runs custom-only mode for row 4 with the given source bytes and answers.
RunResult cut(const TemporaryDirectory& work, const std::string& source, const std::string& answers) {
    // Row 4 reads its source under this name. The program runs in the same directory, so out.wav
    // appears beside it.
    write_file(work.file("SE04_01.bin"), source);
    RunSetup setup;
    setup.args = {"4"};
    setup.input = answers;
    setup.directory = work.path;
    return run_program(setup);
}

// start and length are typed at the two prompts, in that order. samples holds exactly length bytes
// in every case, filled up with 0x80 where the source runs out.
struct ConversionCase {
    const char* name;
    std::string source;
    int64_t start;
    int32_t length;
    std::string samples;  // the data chunk out.wav must hold
};

// gtest finds this by its name and uses it to print a parameter. Without it a failure would show
// the raw bytes of the struct.
void PrintTo(const ConversionCase& conversion, std::ostream* out) { *out << conversion.name; }

// Must stand above CONVERSION_CASES, which copies it: globals in one file are initialised in the
// order of their definitions.
const std::string LONG_SOURCE = pattern_bytes(300000);

// Every byte value, CR, LF and Ctrl-Z among them: no text-mode translation may touch one.
std::string every_byte_value() {
    std::string result;
    for (int value = 0; value < 256; ++value) result += static_cast<char>(value);
    return result;
}

// Signed samples become unsigned by adding 128: 0x80 (-128) turns into 0x00, 0xFF (-1) into 0x7F,
// and silence into 0x80. In ShortFileEndsInSilence, start 2 leaves only 0x30, which becomes 0xB0,
// and three samples of silence make up the length of 4. A start of -5 acts like 0 and does not
// shorten the cut.
const std::vector<ConversionCase> CONVERSION_CASES = {
    {"SignedBecomesUnsigned", bytes({0x00, 0x01, 0x7F, 0x80, 0x81, 0xFF}), 0, 6,
     bytes({0x80, 0x81, 0xFF, 0x00, 0x01, 0x7F})},
    {"EveryByteValue", every_byte_value(), 0, 256, unsigned_samples(every_byte_value())},
    {"WholeFileHasNoSilenceAtEnd", LONG_SOURCE, 0, 300000, unsigned_samples(LONG_SOURCE)},
    {"StretchAcrossReadBlocks", LONG_SOURCE, 70001, 150007, unsigned_samples(LONG_SOURCE.substr(70001, 150007))},
    {"StartPastEndIsSilence", bytes({1, 2, 3, 4}), 10, 5, bytes({0x80, 0x80, 0x80, 0x80, 0x80})},
    {"ShortFileEndsInSilence", bytes({0x10, 0x20, 0x30}), 2, 4, bytes({0xB0, 0x80, 0x80, 0x80})},
    {"LengthZeroHasNoSamples", bytes({1, 2, 3}), 1, 0, ""},
    {"NegativeStartSkipsNothing", bytes({0x10, 0x20, 0x30}), -5, 2, bytes({0x90, 0xA0})},
};

class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, WritesHeaderAndConvertedSamples) {
    const ConversionCase& conversion = GetParam();
    TemporaryDirectory work;
    const RunResult run =
        cut(work, conversion.source, std::to_string(conversion.start) + "\n" + std::to_string(conversion.length) + "\n");
    ASSERT_EQ(0, run.status) << run.output << run.errors;
    const std::string written = read_file(work.file("out.wav"));
    // Fatal on purpose: substr(44) below throws if the file is shorter than a header.
    ASSERT_EQ(44 + conversion.samples.size(), written.size());
    // The header carries the length asked for, even where the source supplies fewer samples or
    // none.
    EXPECT_EQ(wave_header(static_cast<uint32_t>(conversion.length)), written.substr(0, 44));
    EXPECT_EQ(conversion.samples, written.substr(44));
}

// gtest allows only letters, digits and underscores in these names, and each must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, Conversion, testing::ValuesIn(CONVERSION_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Numbers in the header are little-endian. The RIFF size is 36 plus the length: for 22050 that is
// 22086, or 0x5646, written 0x46, 0x56. The rate 11025 is 0x2B11, and it appears twice because one
// mono 8-bit sample is one byte, which makes the bytes per second the same number.
struct HeaderCase {
    int32_t length;
    std::string header;
};

// The header, byte for byte, as the format lays it out.
const std::vector<HeaderCase> HEADER_CASES = {
    {0, "RIFF" + bytes({0x24, 0, 0, 0}) + "WAVEfmt " + bytes({0x10, 0, 0, 0, 1, 0, 1, 0, 0x11, 0x2B, 0, 0, 0x11,
                                                             0x2B, 0, 0, 1, 0, 8, 0}) +
            "data" + bytes({0, 0, 0, 0})},
    {1, "RIFF" + bytes({0x25, 0, 0, 0}) + "WAVEfmt " + bytes({0x10, 0, 0, 0, 1, 0, 1, 0, 0x11, 0x2B, 0, 0, 0x11,
                                                             0x2B, 0, 0, 1, 0, 8, 0}) +
            "data" + bytes({1, 0, 0, 0})},
    {22050, "RIFF" + bytes({0x46, 0x56, 0, 0}) + "WAVEfmt " +
                bytes({0x10, 0, 0, 0, 1, 0, 1, 0, 0x11, 0x2B, 0, 0, 0x11, 0x2B, 0, 0, 1, 0, 8, 0}) + "data" +
                bytes({0x22, 0x56, 0, 0})},
};

// Length 1 is the case that matters for padding: RIFF pads odd chunks to an even size, but the
// file expected here is 45 bytes, not 46.
TEST(WaveHeader, MatchesByteListingAndHasNoPadByte) {
    for (const HeaderCase& header_case : HEADER_CASES) {
        TemporaryDirectory work;
        const RunResult run = cut(work, pattern_bytes(22050), "0\n" + std::to_string(header_case.length) + "\n");
        ASSERT_EQ(0, run.status);
        const std::string written = read_file(work.file("out.wav"));
        EXPECT_EQ(44u + static_cast<size_t>(header_case.length), written.size()) << header_case.length;
        EXPECT_EQ(header_case.header, written.substr(0, 44)) << header_case.length;
    }
}

// No arguments are given and neither answer names a length, so the 208114 samples must come from
// the program's own roster. With the header that makes 208158 bytes.
TEST(WaveFile, StandardModeCutsWholeRosterLength) {
    TemporaryDirectory work;
    write_file(work.file("SE00_01.bin"), pattern_bytes(208114));
    RunSetup setup;
    setup.input = "0\n0\n";
    setup.directory = work.path;
    ASSERT_EQ(0, run_program(setup).status);
    const std::string written = read_file(work.file("out.wav"));
    EXPECT_EQ(208158u, written.size());
    EXPECT_EQ(wave_header(208114), written.substr(0, 44));
    EXPECT_EQ(unsigned_samples(pattern_bytes(208114)), written.substr(44));
}

TEST(WaveFile, ReplacesEarlierFileWithNewFilePermissions) {
    // Windows has no umask, and there a read-only out.wav is kept (see the Windows tests).
    if (testing_windows()) GTEST_SKIP() << "POSIX permissions";
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
        TemporaryDirectory work;
        write_file(work.file("out.wav"), "an earlier cut");
        // The earlier file is read-only and has other contents, so both its mode and its bytes
        // would show if it were kept.
        ASSERT_EQ(0, chmod(work.file("out.wav").c_str(), 0400));
        write_file(work.file("SE04_01.bin"), bytes({0x10}));
        RunSetup setup;
        setup.args = {"4"};
        // Both answers share a line and no newline follows the last, which must work as well.
        setup.input = "0 1";
        setup.directory = work.path;
        setup.umask_value = mask;
        ASSERT_EQ(0, run_program(setup).status);
        EXPECT_EQ(wave_header(1) + bytes({0x90}), read_file(work.file("out.wav")));
        struct stat info {};
        ASSERT_EQ(0, stat(work.file("out.wav").c_str(), &info));
        // A new file gets 0666 less the umask: 0644 for 022 and 0600 for 077, never the old 0400.
        // The mask 07777 drops the file type bits from st_mode.
        EXPECT_EQ(0666 & ~mask, info.st_mode & 07777) << std::oct << mask;
        // The full listing also proves that no scratch file is left in the directory.
        EXPECT_EQ((std::vector<std::string>{"SE04_01.bin", "out.wav"}), directory_names(work.path));
    }
}

// Python's wave module, a reader written apart from this project, must accept the file.
TEST(OutsideReader, PythonWaveModuleReadsMono8Bit11025) {
    if (!have_program("python3")) GTEST_SKIP() << "python3 is not installed";
    TemporaryDirectory work;
    ASSERT_EQ(0, cut(work, pattern_bytes(22050), "4410\n12345\n").status);
    // The script names the file of expected samples before it exists, so that file must be written
    // before python3 runs. Comparing inside Python keeps binary data out of the report.
    const std::string script = "import wave\n"
                               "w = wave.open('" + work.file("out.wav") + "', 'rb')\n"
                               "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\n"
                               "print(w.readframes(w.getnframes()) == open('" + work.file("expected") + "', 'rb').read())\n";
    // 4410 + 12345 is 16755, within the 22050 bytes of the source, so no silence is expected at
    // the end.
    write_file(work.file("expected"), unsigned_samples(pattern_bytes(22050).substr(4410, 12345)));
    write_file(work.file("read.py"), script);
    const std::string command = "python3 " + work.file("read.py") + " > " + work.file("report");
    ASSERT_EQ(0, std::system(command.c_str()));
    // Channels, bytes per sample, rate and frames, then the result of the comparison.
    EXPECT_EQ("1 1 11025 12345\nTrue\n", read_file(work.file("report")));
}

// sox, converting the same raw data itself, must arrive at the same samples.
TEST(OutsideReader, SoxConvertsRawSourceToSameSamples) {
    if (!have_program("sox")) GTEST_SKIP() << "sox is not installed";
    TemporaryDirectory work;
    const std::string source = pattern_bytes(30001);
    ASSERT_EQ(0, cut(work, source, "0\n30001\n").status);
    // The commands are chained with &&, so the status is 0 only if all of them succeed. One raw
    // file comes from the source and the other from out.wav, both as unsigned 8-bit samples.
    const std::string command = "cd " + work.path +
                                " && sox -t raw -r 11025 -e signed -b 8 -c 1 SE04_01.bin -t raw -e unsigned -b 8 "
                                "from-source.raw && sox out.wav -t raw from-wav.raw && sox --i out.wav > info";
    ASSERT_EQ(0, std::system(command.c_str()));
    EXPECT_EQ(read_file(work.file("from-source.raw")), read_file(work.file("from-wav.raw")));
    // Equality alone would also hold for two empty or equally cut-off files, so the size is
    // checked as well.
    EXPECT_EQ(30001u, read_file(work.file("from-wav.raw")).size());
    const std::string info = read_file(work.file("info"));
    EXPECT_NE(std::string::npos, info.find("Channels       : 1")) << info;
    EXPECT_NE(std::string::npos, info.find("Sample Rate    : 11025")) << info;
    EXPECT_NE(std::string::npos, info.find("Precision      : 8-bit")) << info;
}

}  // namespace
