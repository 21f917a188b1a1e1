// plomclips against hostile names and command lines: file names that are not UTF-8 or hold
// what XML or a label track cannot carry, options after the sources, outputs that cannot be
// written, a line too long for a WAVE file; and on Windows the system's own rules for names,
// paths and consoles.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "tests/clips_table.h"
#include "tests/expected_texts.h"
#include "tests/plomwave_run.h"

namespace {

using namespace expected_clips;

// One line at -6 dB over digital silence: a 100 Hz square wave from sample 5500, 4400
// samples long, in two seconds. Its clip, with the default padding of 331 samples:
const std::string ONE_LINE = burst_source(22050, {{5500, 4400, 64}});
const std::string ONE_LINE_ROW = "   1        5169        5062     0.469     0.459       -6.0";
const std::string ONE_LINE_LABEL_TIMES = "0.468844\t0.927982\t";

// The table of a source with one line. A roster file has the command column, though it may
// be given no command.
std::string one_line_table(const std::string& shown_path, const std::string& command, bool roster_file = true) {
    return heading(shown_path, "22050", "2.000", 1) + COLUMNS + (roster_file ? COMMAND_COLUMN : "") + "\n" +
           ONE_LINE_ROW + (command.empty() ? "" : UNMARKED_BEFORE_COMMAND + "  " + command) + "\n";
}

// The command of the system under test that cuts the line from roster row 4 under prefix.
std::string one_line_command(const std::string& prefix) { return cut_command(prefix, 5169, 5062); }

// A POSIX file name is any bytes but the slash and NUL; the Windows build gets its names
// as UTF-16 and can hold none of these.
class ClipPosixNames : public testing::Test {
  protected:
    void SetUp() override {
        if (testing_windows()) GTEST_SKIP() << "POSIX file names";
    }
};

struct SvgNameCase {
    const char* name;
    std::string file_name;  // bytes
    std::string shown;      // UTF-8, as an XML parser reads the row's name
};

void PrintTo(const SvgNameCase& svg, std::ostream* out) { *out << svg.name; }

const std::string REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

const std::vector<SvgNameCase> SVG_NAME_CASES = {
    {"Latin1", "caf\xE9.bin", "caf" + REPLACEMENT + ".bin"},
    {"StrayAndCutOffBytes",
     "a\x80\xBF"
     "b\xE3\x81.bin",
     "a" + REPLACEMENT + REPLACEMENT + "b" + REPLACEMENT + REPLACEMENT + ".bin"},
    // A slash and a NUL written in more bytes than they need: one U+FFFD per byte.
    {"OverlongForms", "o\xC0\xAF\xE0\x80\x80.bin",
     "o" + REPLACEMENT + REPLACEMENT + REPLACEMENT + REPLACEMENT + REPLACEMENT + ".bin"},
    {"BeyondUnicode", "u\xF4\x90\x80\x80.bin", "u" + REPLACEMENT + REPLACEMENT + REPLACEMENT + REPLACEMENT + ".bin"},
    {"EncodedSurrogates", "s\xED\xA0\x80\xED\xBF\xBF.bin", "s.bin"},
    // A lead byte where a trail byte belongs starts a character of its own.
    {"LeadByteForATrail", "l\xE3\xE3\x81\x82.bin", "l" + REPLACEMENT + "あ.bin"},
    // A sequence cut off by the end of the name: nothing is read past it.
    {"CutOffAtTheEnd", "e\xE3\x81", "e" + REPLACEMENT + REPLACEMENT},
    {"NonCharacters", "n\xEF\xBF\xBE\xEF\xBF\xBF.bin", "n.bin"},
    {"Controls", "c\x01\x1B\x7F\t\n\r.bin", "c\x7F\t\n\r.bin"},
    {"Markup", "<&>\"'.bin", "<&>\"'.bin"},
    {"Japanese", "音声😀.bin", "音声😀.bin"},
};

class ClipSvgName : public testing::TestWithParam<SvgNameCase> {
  protected:
    void SetUp() override {
        if (testing_windows()) GTEST_SKIP() << "POSIX file names";
        if (!have_program("python3")) GTEST_SKIP() << "python3 parses the picture";
    }
};

// The picture is XML whatever the name: a real parser reads it, and reads the row's name as
// the name made valid.
TEST_P(ClipSvgName, IsXmlThatAParserReads) {
    TemporaryDirectory work;
    write_file(work.file(GetParam().file_name), ONE_LINE);
    const RunResult run = run_plomclips(work, {"--picture", "p.svg", "--", GetParam().file_name});
    ASSERT_EQ(0, run.status) << run.errors;
    const std::string parse =
        "python3 -c 'import sys, xml.dom.minidom as m\n"
        "text = m.parse(sys.argv[1]).getElementsByTagName(\"text\")[0]\n"
        "sys.stdout.buffer.write(\"\".join(n.data for n in text.childNodes).encode())' '" +
        work.file("p.svg") + "' > '" + work.file("name") + "'";
    ASSERT_EQ(0, std::system(parse.c_str())) << read_file(work.file("p.svg"));
    EXPECT_EQ(GetParam().shown, read_file(work.file("name")));
}

INSTANTIATE_TEST_SUITE_P(Names, ClipSvgName, testing::ValuesIn(SVG_NAME_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A label is one field of one line, in UTF-8: a blank stands for a tab or a line break.
TEST_F(ClipPosixNames, LabelIsUtf8OnOneLine) {
    TemporaryDirectory work;
    const std::string name = "two\nlines\tand\rcaf\xE9.bin";
    write_file(work.file(name), ONE_LINE);
    const RunResult run = run_plomclips(work, {"--labels", "l.txt", name});
    ASSERT_EQ(0, run.status) << run.errors;
    EXPECT_EQ(ONE_LINE_LABEL_TIMES + "two lines and caf" + REPLACEMENT + "-01\n", read_file(work.file("l.txt")));
}

// A surrogate encoded in UTF-8 is no character: the label has U+FFFD in its place.
TEST_F(ClipPosixNames, LabelHoldsNoEncodedSurrogate) {
    TemporaryDirectory work;
    write_file(work.file("s\xED\xA0\x80.bin"), ONE_LINE);
    const RunResult run = run_plomclips(work, {"--labels", "l.txt", "s\xED\xA0\x80.bin"});
    ASSERT_EQ(0, run.status) << run.errors;
    EXPECT_EQ(ONE_LINE_LABEL_TIMES + "s" + REPLACEMENT + "-01\n", read_file(work.file("l.txt")));
}

struct HiddenMarkCase {
    const char* name;
    std::string folder;  // UTF-8
};

void PrintTo(const HiddenMarkCase& mark, std::ostream* out) { *out << mark.name; }

class FolderWithHiddenMark : public testing::TestWithParam<HiddenMarkCase> {};

// A folder whose name holds a mark that reorders or hides text, or a control character,
// could make a command look unlike what it runs: neither the table nor the page gives one.
TEST_P(FolderWithHiddenMark, GetsNoCommand) {
    const bool control = static_cast<unsigned char>(GetParam().folder[1]) < 0x80;
    if (testing_windows() && control) GTEST_SKIP() << "Windows takes no control character in a name";
    TemporaryDirectory work;
    ASSERT_EQ(0, mkdir(work.file(GetParam().folder).c_str(), 0755));
    write_file(work.file(GetParam().folder + "/SE04_01.bin"), ONE_LINE);
    const std::string path = GetParam().folder + "/SE04_01.bin";
    const RunResult run = run_plomclips(work, {path, "--page", "page.html"}, Console::utf8);
    ASSERT_EQ(0, run.status) << run.errors;
    EXPECT_EQ(one_line_table(path, "") + page_written("page.html"), run.output);
    const std::string page = read_file(work.file("page.html"));
    EXPECT_NE(std::string::npos, page.find(" data-posix-command=\"\" data-command-prompt-command=\"\""));
}

INSTANTIATE_TEST_SUITE_P(Marks, FolderWithHiddenMark,
                         testing::Values(HiddenMarkCase{"RightToLeftOverride", "a\u202Eb"},
                                         HiddenMarkCase{"LeftToRightEmbedding", "a\u202Ab"},
                                         HiddenMarkCase{"LeftToRightMark", "a\u200Eb"},
                                         HiddenMarkCase{"RightToLeftMark", "a\u200Fb"},
                                         HiddenMarkCase{"LeftToRightIsolate", "a\u2066b"},
                                         HiddenMarkCase{"PopDirectionalIsolate", "a\u2069b"},
                                         HiddenMarkCase{"Delete", "a\x7F"}, HiddenMarkCase{"Escape", "a\x1B"},
                                         // Bidi_Control and Default_Ignorable_Code_Point beyond the
                                         // marks above, the ends of their ranges, and the separators.
                                         HiddenMarkCase{"ArabicLetterMark", "a\u061Cb"},
                                         HiddenMarkCase{"ZeroWidthSpace", "a\u200Bb"},
                                         HiddenMarkCase{"WordJoiner", "a\u2060b"},
                                         HiddenMarkCase{"NominalDigitShapes", "a\u206Fb"},
                                         HiddenMarkCase{"ByteOrderMark", "a\uFEFFb"},
                                         HiddenMarkCase{"SoftHyphen", "a\u00ADb"},
                                         HiddenMarkCase{"MongolianVowelSeparator", "a\u180Eb"},
                                         HiddenMarkCase{"HangulFiller", "a\u3164b"},
                                         HiddenMarkCase{"VariationSelector16", "a\uFE0Fb"},
                                         HiddenMarkCase{"ShorthandFormatUp", "a\U0001BCA3b"},
                                         HiddenMarkCase{"LastTagSpace", "a\U000E0FFFb"},
                                         HiddenMarkCase{"LineSeparator", "a\u2028b"},
                                         HiddenMarkCase{"ParagraphSeparator", "a\u2029b"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Options after the sources are options, whatever POSIXLY_CORRECT says.
TEST(ClipCommandLine, OptionsAfterSourcesUnderPosixlyCorrect) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), ONE_LINE);
    RunSetup setup;
    setup.program = "plomclips";
    setup.args = {"SE04_01.bin", "--export", "clips"};
    setup.directory = work.path;
    setup.environment = {"POSIXLY_CORRECT=1"};
    const RunResult run = run_program(setup);
    EXPECT_EQ(to_cp932(one_line_table("SE04_01.bin", one_line_command("")) + exported("clips", 1)), run.output);
    EXPECT_EQ("", run.errors);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ((std::vector<std::string>{"SE04_01-01.wav"}), directory_names(work.file("clips")));
}

// After -- every word is a source, one that looks like an option too.
TEST(ClipCommandLine, DoubleDashEndsTheOptions) {
    TemporaryDirectory work;
    write_file(work.file("--export"), ONE_LINE);
    const RunResult run = run_plomclips(work, {"--", "--export"});
    EXPECT_EQ(to_cp932(one_line_table("--export", "", false)), run.output);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ((std::vector<std::string>{"--export"}), directory_names(work.path));
}

// An empty medium prefix is plomwave's own default: the roster's files in the current folder.
TEST(ClipCommandLine, EmptyMediumIsTheCurrentFolder) {
    TemporaryDirectory work;
    for (int row = 0; row < 8; ++row) write_file(work.file("SE0" + std::to_string(row) + "_01.bin"), ONE_LINE);
    const RunResult run = run_plomclips(work, {"--medium="});
    ASSERT_EQ(0, run.status) << run.errors;
    EXPECT_EQ(8u, table_rows(run.output).size());
    EXPECT_NE(std::string::npos, run.output.find(to_cp932(one_line_table("SE04_01.bin", one_line_command("")))));
}

// --export makes the folders above its folder that are missing.
TEST(ClipCommandLine, ExportMakesMissingParentFolders) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), ONE_LINE);
    const RunResult run = run_plomclips(work, {"SE04_01.bin", "--export", "a/b/c"});
    EXPECT_EQ(to_cp932(one_line_table("SE04_01.bin", one_line_command("")) + exported("a/b/c", 1)), run.output);
    EXPECT_EQ(0, run.status) << run.errors;
    EXPECT_EQ(wave_header(5062) + unsigned_samples(ONE_LINE.substr(5169, 5062)),
              read_file(work.file("a/b/c/SE04_01-01.wav")));
}

struct FullOutputCase {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const FullOutputCase& full, std::ostream* out) { *out << full.name; }

class ClipFullOutput : public testing::TestWithParam<FullOutputCase> {};

// Standard output on a full disk: said on standard error, status 1, the files still whole.
TEST_P(ClipFullOutput, IsSaidOnStandardErrorWithStatusOne) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), ONE_LINE);
    RunSetup setup;
    setup.program = "plomclips";
    setup.args = GetParam().args;
    setup.directory = work.path;
    setup.console_device = "/dev/full";
    const RunResult run = run_program(setup);
    EXPECT_EQ(to_cp932(CANNOT_WRITE_OUTPUT), run.errors);
    EXPECT_EQ(1, run.status);
}

INSTANTIATE_TEST_SUITE_P(Runs, ClipFullOutput,
                         testing::Values(FullOutputCase{"Table", {"SE04_01.bin"}},
                                         FullOutputCase{"Labels", {"SE04_01.bin", "--labels", "l.txt"}},
                                         FullOutputCase{"Help", {"--help"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A line longer than a WAVE file can hold (its RIFF size is 32-bit) is refused for export
// before anything is written. The source is a sparse file just over 4 GiB: a short burst
// (30 ms, longer than a click or a stray burst) every 0.2 s short of a minute holds one line
// together, and only the bursts take disk space.
TEST(WaveSizeLimit, LineBeyondWhatAWaveFileHoldsIsRefusedForExport) {
    TemporaryDirectory work;
    constexpr uint64_t SIZE = (1ULL << 32) + (16 << 20);
    constexpr uint64_t BURST_EVERY = 161 * 4096;  // 0.2 s under 60 s at 11025, in whole blocks
    const int source = open(work.file("huge.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(source, 0);
    ASSERT_EQ(0, ftruncate(source, static_cast<off_t>(SIZE)));
    std::string burst(336, '\0');
    for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<char>(i % 2 == 0 ? 100 : -100);
    for (uint64_t at = BURST_EVERY; at + BURST_EVERY < SIZE; at += BURST_EVERY) {
        ASSERT_EQ(static_cast<ssize_t>(burst.size()),
                  pwrite(source, burst.data(), burst.size(), static_cast<off_t>(at)));
    }
    ASSERT_EQ(0, close(source));
    RunSetup setup;
    setup.program = "plomclips";
    setup.args = {"--min-pause", "60", "huge.bin", "--export", "clips"};
    setup.directory = work.path;
    setup.file_size = 64 << 20;  // should the refusal fail, no file of gigabytes is written
    const RunResult run = run_program(setup);
    EXPECT_EQ(to_cp932(too_long_for_wave("huge.bin", 1)), run.errors);
    EXPECT_EQ(1, run.status);
    const std::vector<TableRow> rows = table_rows(run.output);
    ASSERT_EQ(1u, rows.size()) << run.output;
    EXPECT_GT(rows[0].length, UINT32_MAX - 36u);
    EXPECT_EQ((std::vector<std::string>{"huge.bin"}), directory_names(work.path));
}

// A roster file's name as the system compares names: on Windows se04_01.bin is the file
// that plomwave opens for row 4 and gets its commands; on Linux it is another file.
TEST(ClipRosterName, IsMatchedAsTheSystemComparesNames) {
    TemporaryDirectory work;
    write_file(work.file("se04_01.bin"), ONE_LINE);
    const RunResult run = run_plomclips(work, {"se04_01.bin"});
    const std::string table = testing_windows() ? one_line_table("se04_01.bin", one_line_command(""))
                                                : one_line_table("se04_01.bin", "", false);
    EXPECT_EQ(to_cp932(table), run.output);
    EXPECT_EQ(0, run.status);
}

struct PrefixCase {
    const char* name;
    std::string folder;         // UTF-8
    std::string shown_in_sjis;  // UTF-8 of what Shift-JIS shows, ? where it lacks a character
};

void PrintTo(const PrefixCase& prefix, std::ostream* out) { *out << prefix.name; }

class CommandPrefix : public testing::TestWithParam<std::tuple<PrefixCase, Console>> {
  protected:
    void SetUp() override {
        if (!testing_windows()) GTEST_SKIP() << "Windows build only";
    }
};

// A command is given only where the output shows its prefix exactly: a ? in its place
// would have plomwave cut nothing.
TEST_P(CommandPrefix, IsGivenOnlyWhereTheOutputShowsThePrefixExactly) {
    const auto& [prefix, console] = GetParam();
    TemporaryDirectory work;
    ASSERT_EQ(0, mkdir(work.file(prefix.folder).c_str(), 0755));
    write_file(work.file(prefix.folder + "/SE04_01.bin"), ONE_LINE);
    const RunResult run = run_plomclips(work, {prefix.folder + "\\SE04_01.bin"}, console);
    const bool exact = console == Console::utf8 || prefix.folder == prefix.shown_in_sjis;
    const std::string shown = console == Console::utf8 ? prefix.folder : prefix.shown_in_sjis;
    EXPECT_EQ(
        console_bytes(one_line_table(shown + "\\SE04_01.bin", exact ? one_line_command(shown + "\\") : ""), console),
        run.output);
    EXPECT_EQ(0, run.status);
}

INSTANTIATE_TEST_SUITE_P(Scripts, CommandPrefix,
                         testing::Combine(testing::Values(PrefixCase{"Japanese", "音声", "音声"},
                                                          PrefixCase{"Korean", "음성", "??"},
                                                          PrefixCase{"Emoji", "声😀", "声?"}),
                                          testing::Values(Console::shift_jis, Console::utf8)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Console::shift_jis ? "_ShiftJis" : "_Utf8");
                         });

class WindowsPaths : public testing::Test {
  protected:
    void SetUp() override {
        if (!testing_windows()) GTEST_SKIP() << "Windows build only";
    }
};

// An extended-length path takes only backslashes: the export's files are joined to it
// with one, and its missing folders are made.
TEST_F(WindowsPaths, ExportIntoAnExtendedLengthPath) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), ONE_LINE);
    // Wine's drive Z: is the Linux root.
    std::string folder = "\\\\?\\Z:" + work.path + "/out/deeper";
    for (char& c : folder) {
        if (c == '/') c = '\\';
    }
    const RunResult run = run_plomclips(work, {"SE04_01.bin", "--export", folder});
    EXPECT_EQ(to_cp932(one_line_table("SE04_01.bin", one_line_command("")) + exported(folder, 1)), run.output);
    EXPECT_EQ("", run.errors);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(wave_header(5062) + unsigned_samples(ONE_LINE.substr(5169, 5062)),
              read_file(work.file("out/deeper/SE04_01-01.wav")));
}

// Standard output on a console window and standard error redirected to a file: the file
// gets the encoding of a redirected stream (Shift-JIS here), not the window's UTF-8.
TEST_F(WindowsPaths, RedirectedErrorsBesideAConsoleWindowGetTheirOwnEncoding) {
    TemporaryDirectory work;
    const std::vector<std::string> command = program_command("plomclips");
    // Wine gives the program a console where it runs on a terminal.
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int errors = open(work.file("errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (errors < 0 || dup2(errors, 2) < 0 || chdir(work.path.c_str()) != 0) _exit(127);
        std::vector<std::string> arguments = command;
        arguments.push_back("音声.bin");
        exec_command(arguments, program_environment());
    }
    // The terminal is read until the program has gone, so that it never waits on it.
    char chunk[4096];
    while (read(terminal, chunk, sizeof chunk) > 0) {
    }
    close(terminal);
    int wait_status = 0;
    ASSERT_EQ(child, waitpid(child, &wait_status, 0));
    EXPECT_EQ(1, exit_status(wait_status));
    EXPECT_EQ(to_cp932(cannot_open("音声.bin")), read_file(work.file("errors")));
}

}  // namespace
