// The one rule for every file the programs write, and the sources they refuse to read:
// an output that is a source is refused before anything is read or written; a device or a
// FIFO is written in place and stays what it is; a directory is refused; two exports never
// share a name; a source that is no regular file is said at once; a memory shortage is said.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/expected_texts.h"
#include "tests/plomwave_run.h"

namespace {

// Console text of a custom-only run for row 4 that answered 0 and 22050.
const std::string ASKED = expected::start_prompt("205078") + expected::length_prompt("205078") +
                          expected::time_report("0.000000", "2.000000");

// plomwave in custom-only mode for row 4, answering 0 and 22050: what ASKED shows.
RunResult cut_of_row_4(const TemporaryDirectory& work) {
    RunSetup setup;
    setup.args = {"4"};
    setup.input = "0\n22050\n";
    setup.directory = work.path;
    return run_program(setup);
}

struct LinkCase {
    const char* name;
    bool symbolic;
};

void PrintTo(const LinkCase& link_case, std::ostream* out) { *out << link_case.name; }

class OutWavIsTheSource : public testing::TestWithParam<LinkCase> {};

// The source is out.wav under another name: replacing out.wav would lose it.
TEST_P(OutWavIsTheSource, IsRefusedBeforeReadingWithStatusTwo) {
    TemporaryDirectory work;
    const std::string source = pattern_bytes(30000);
    write_file(work.file("out.wav"), source);
    const std::string link_name = work.file("SE04_01.bin");
    ASSERT_EQ(0, GetParam().symbolic ? symlink("out.wav", link_name.c_str())
                                     : link(work.file("out.wav").c_str(), link_name.c_str()));
    const RunResult run = cut_of_row_4(work);
    EXPECT_EQ(to_cp932(ASKED + expected::reading("SE04_01.bin") + expected::SOURCE_IS_OUTPUT), run.output);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ(source, read_file(work.file("out.wav")));
    EXPECT_EQ((std::vector<std::string>{"SE04_01.bin", "out.wav"}), directory_names(work.path));
}

INSTANTIATE_TEST_SUITE_P(Links, OutWavIsTheSource,
                         testing::Values(LinkCase{"HardLink", false}, LinkCase{"SymbolicLink", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// out.wav a link to /dev/null: the cut goes into the device, and the link stays.
TEST(OutWavThatIsADevice, IsWrittenInPlace) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), pattern_bytes(30000));
    ASSERT_EQ(0, symlink("/dev/null", work.file("out.wav").c_str()));
    const RunResult run = cut_of_row_4(work);
    EXPECT_EQ(to_cp932(ASKED + expected::reading("SE04_01.bin") + expected::WRITTEN), run.output);
    EXPECT_EQ(0, run.status);
    struct stat info {};
    ASSERT_EQ(0, lstat(work.file("out.wav").c_str(), &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ((std::vector<std::string>{"SE04_01.bin", "out.wav"}), directory_names(work.path));
}

using namespace expected_clips;

// Lines of a 100 Hz square wave over digital silence: a source with two clips.
std::string source_with_lines() { return burst_source(44100, {{5500, 4400, 64}, {26000, 4400, 64}}); }

// A run that waits for something it should never wait for ends the test, not the suite.
RunResult plomclips(const TemporaryDirectory& work, const std::vector<std::string>& args) {
    return run_plomclips(work, args, Console::shift_jis, {}, 60);
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;  // @ stands for the working directory's absolute path
    std::string errors;             // UTF-8, with @ as in args
    bool with_links = false;        // POSIX links, which Windows programs do not make
};

// A path in the export folder, joined with the system's separator.
std::string exported_path(const std::string& folder, const std::string& name) {
    return folder + (testing_windows() ? "\\" : "/") + name;
}

void PrintTo(const RefusalCase& refusal, std::ostream* out) { *out << refusal.name; }

// Every source is the same file: cd/SE03_01.bin and a/SE00_01.bin, b/SE00_01.bin.
const std::vector<RefusalCase> REFUSAL_CASES = {
    {"LabelsOntoTheSource", {"--labels", "SE04_01.bin", "SE04_01.bin"}, output_is_source("SE04_01.bin", "SE04_01.bin")},
    {"PictureOntoTheSource",
     {"SE04_01.bin", "--picture", "./SE04_01.bin"},
     output_is_source("./SE04_01.bin", "SE04_01.bin")},
    {"PictureOntoAFileOfTheMedium",
     {"--medium", "cd/", "--picture", "cd/SE03_01.bin"},
     output_is_source("cd/SE03_01.bin", "cd/SE03_01.bin")},
    {"ExportOntoASourceNamedLikeAnExport",
     {"SE04_01.bin", "clips/SE04_01-02.wav", "--export", "clips"},
     // The export's path is joined with the system's separator.
     output_is_source(testing_windows() ? "clips\\SE04_01-02.wav" : "clips/SE04_01-02.wav", "clips/SE04_01-02.wav")},
    {"LabelsAndPictureOfOneName",
     {"SE04_01.bin", "--labels", "clips.out", "--picture", "clips.out"},
     same_output_names("clips.out", "clips.out")},
    {"PictureAndPageOfOneFile",
     {"SE04_01.bin", "--picture", "clips/SE04_01-02.wav", "--page", "./clips/SE04_01-02.wav"},
     same_output_names("clips/SE04_01-02.wav", "./clips/SE04_01-02.wav")},
    // Two spellings of one name, neither written yet.
    {"PictureAndPageOfOneNameNotYetWritten",
     {"SE04_01.bin", "--picture", "y.svg", "--page", "./y.svg"},
     same_output_names("y.svg", "./y.svg")},
    {"LabelsAndPictureThroughAFolderAndBack",
     {"SE04_01.bin", "--labels", "z.txt", "--picture", "cd/../z.txt"},
     same_output_names("z.txt", "cd/../z.txt")},
    {"PageOntoAnExportsName",
     {"SE04_01.bin", "--export", "clips", "--page", "clips/SE04_01-01.wav"},
     same_output_names(testing_windows() ? "clips\\SE04_01-01.wav" : "clips/SE04_01-01.wav", "clips/SE04_01-01.wav")},
    {"PageOntoAnExportInAFolderNotYetMade",
     {"SE04_01.bin", "--export", "new", "--page", "new/./SE04_01-01.wav"},
     same_output_names(testing_windows() ? "new\\SE04_01-01.wav" : "new/SE04_01-01.wav", "new/./SE04_01-01.wav")},
    {"PictureOntoTheExportFolder",
     {"SE04_01.bin", "--export", "new/", "--picture", "new"},
     same_output_names("new/", "new")},
    {"ExportsOfTwoSourcesWithOneName",
     {"a/SE00_01.bin", "b/SE00_01.bin", "--export", "clips"},
     same_export_names("a/SE00_01.bin", "b/SE00_01.bin")},
    {"ExportsOfTwoSourcesWithOneStem",
     {"a/SE00_01.bin", "a/SE00_01.raw", "--export", "clips"},
     same_export_names("a/SE00_01.bin", "a/SE00_01.raw")},
    // The exports' names as the naming makes them, with -x2 where the clips marked are
    // doubled (named after the characters: below).
    {"PageOntoADoubledExport",
     {"SE04_01.bin", "--export", "clips", "--x2-marked", "--page", "clips/SE04_01-01-x2.wav"},
     same_output_names(exported_path("clips", "SE04_01-01-x2.wav"), "clips/SE04_01-01-x2.wav")},
    // A source is the file its name leads to: mine.bin leads to clips/SE04_01-02.wav, and
    // cd/SE05_01.bin to the same file.
    {"ExportOntoTheFileASourceLinkLeadsTo",
     {"SE04_01.bin", "mine.bin", "--export", "clips"},
     output_is_source(exported_path("clips", "SE04_01-02.wav"), "mine.bin"),
     true},
    {"ExportOntoTheFileAMediumLinkLeadsTo",
     {"--medium", "cd/", "--export", "clips"},
     output_is_source(exported_path("clips", "SE04_01-02.wav"), "cd/SE05_01.bin"),
     true},
    // Case folds for every output and source, as a disk that ignores case compares names.
    {"ExportOntoASourceInAnotherCase",
     {"SE04_01.bin", "upper/SE04_01-01.WAV", "--export", "upper"},
     output_is_source(exported_path("upper", "SE04_01-01.WAV"), "upper/SE04_01-01.WAV")},
    {"LabelsAndPictureDifferingInCase",
     {"SE04_01.bin", "--labels", "L.txt", "--picture", "l.txt"},
     same_output_names("L.txt", "l.txt")},
    {"PageOntoAnExportInAnotherCase",
     {"SE04_01.bin", "--export", "clips", "--page", "clips/SE04_01-01.WAV"},
     same_output_names(exported_path("clips", "SE04_01-01.WAV"), "clips/SE04_01-01.WAV")},
    {"PictureOntoTheSourceInAnotherCase",
     {"SE04_01.bin", "--picture", "se04_01.BIN"},
     output_is_source("se04_01.BIN", "SE04_01.bin")},
    {"ExportsOfTwoSourcesDifferingInCase",
     {"a/SE00_01.bin", "upper/se00_01.bin", "--export", "clips"},
     same_export_names("a/SE00_01.bin", "upper/se00_01.bin")},
    // lnk leads to new, which is not made yet: new/e and lnk/e are one folder.
    {"PageAndPictureThroughALinkThatLeadsNowhereYet",
     {"SE04_01.bin", "--export", "new/e", "--page", "lnk/e/SE04_01-01.wav"},
     same_output_names("new/e/SE04_01-01.wav", "lnk/e/SE04_01-01.wav"),
     true},
    // .. inside a folder not yet made undoes the name before it; above the nearest folder
    // that exists, it is the system's own; and an absolute path starts at the root.
    {"PageOntoAnExportThroughDotDotInAFolderNotYetMade",
     {"SE04_01.bin", "--export", "out/n", "--page", "out/n/../n/SE04_01-03.wav"},
     same_output_names(exported_path("out/n", "SE04_01-03.wav"), "out/n/../n/SE04_01-03.wav")},
    {"LabelsAndPictureThroughDotDotAboveTheNearestFolder",
     {"SE04_01.bin", "--labels", "z.txt", "--picture", "cd/new/../../z.txt"},
     same_output_names("z.txt", "cd/new/../../z.txt")},
    {"LabelsByAbsolutePathAndPictureByRelativePath",
     {"SE04_01.bin", "--labels", "@/cd/x.txt", "--picture", "cd/x.txt"},
     same_output_names("@/cd/x.txt", "cd/x.txt")},
};

// The args or the errors with @ replaced by the folder's path.
std::vector<std::string> placed(std::vector<std::string> args, const std::string& folder) {
    for (std::string& arg : args) {
        for (size_t at = arg.find('@'); at != std::string::npos; at = arg.find('@', at + folder.size())) {
            arg.replace(at, 1, folder);
        }
    }
    return args;
}

class OutputRefused : public testing::TestWithParam<RefusalCase> {};

TEST_P(OutputRefused, BeforeAnythingIsReadOrWrittenWithStatusTwo) {
    if (testing_windows() && GetParam().with_links) GTEST_SKIP() << "POSIX links";
    TemporaryDirectory work;
    const std::string source = source_with_lines();
    for (const char* folder : {"cd", "a", "b", "clips", "upper"}) ASSERT_EQ(0, mkdir(work.file(folder).c_str(), 0755));
    for (const char* path : {"SE04_01.bin", "cd/SE03_01.bin", "cd/SE04_01.bin", "a/SE00_01.bin", "a/SE00_01.raw",
                             "b/SE00_01.bin", "clips/SE04_01-02.wav", "upper/SE04_01-01.WAV", "upper/se00_01.bin"}) {
        write_file(work.file(path), source);
    }
    std::vector<std::string> names = {"SE04_01.bin", "a", "b", "cd", "clips", "upper"};
    if (GetParam().with_links) {
        ASSERT_EQ(0, symlink("clips/SE04_01-02.wav", work.file("mine.bin").c_str()));
        ASSERT_EQ(0, symlink("../mine.bin", work.file("cd/SE05_01.bin").c_str()));
        ASSERT_EQ(0, symlink("new", work.file("lnk").c_str()));
        names = {"SE04_01.bin", "a", "b", "cd", "clips", "lnk", "mine.bin", "upper"};
    }
    // Windows' absolute path of a folder of this system is on drive Z:.
    const std::string folder = testing_windows() ? "Z:" + work.path : work.path;
    const RunResult run = plomclips(work, placed(GetParam().args, folder));
    EXPECT_EQ("", run.output);
    EXPECT_EQ(to_cp932(placed({GetParam().errors}, folder)[0]), run.errors);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ(names, directory_names(work.path));
    EXPECT_EQ((std::vector<std::string>{"SE04_01-02.wav"}), directory_names(work.file("clips")));
    EXPECT_EQ(source, read_file(work.file("SE04_01.bin")));
    EXPECT_EQ(source, read_file(work.file("cd/SE03_01.bin")));
    EXPECT_EQ(source, read_file(work.file("clips/SE04_01-02.wav")));
    EXPECT_EQ(source, read_file(work.file("upper/SE04_01-01.WAV")));
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputRefused, testing::ValuesIn(REFUSAL_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Exports named after the characters are checked by those names: a page at ノエル-01.wav
// in the export folder is refused, with the path shown as given (UTF-8 here).
TEST(OutputRefusedByCharacterName, PageOntoAnExportNamedAfterTheCharacter) {
    TemporaryDirectory work;
    const std::string source = source_with_lines();
    write_file(work.file("SE04_01.bin"), source);
    const RunResult run = run_plomclips(
        work, {"SE04_01.bin", "--export", "clips", "--names", "characters", "--page", "clips/ノエル-01.wav"},
        Console::utf8);
    EXPECT_EQ("", run.output);
    EXPECT_EQ(same_output_names(exported_path("clips", "ノエル-01.wav"), "clips/ノエル-01.wav"), run.errors);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ(std::vector<std::string>{"SE04_01.bin"}, directory_names(work.path));
}

// Case folds beyond ASCII too, as Unicode's case folding has it: Да and да are one name.
TEST(OutputNames, DifferingInCaseBeyondAsciiAreOneName) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), source_with_lines());
    const RunResult run = run_plomclips(
        work, {"SE04_01.bin", "--labels", "\u0414\u0430.txt", "--picture", "\u0434\u0430.txt"}, Console::utf8, {}, 60);
    EXPECT_EQ(same_output_names("\u0414\u0430.txt", "\u0434\u0430.txt"), run.errors);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ((std::vector<std::string>{"SE04_01.bin"}), directory_names(work.path));
}

struct SpellingCase {
    const char* name;
    std::string second;  // another spelling of p.svg
};

void PrintTo(const SpellingCase& spelling, std::ostream* out) { *out << spelling.name; }

class WindowsSpelling : public testing::TestWithParam<SpellingCase> {};

// Windows reads p.svg., p.svg with a trailing blank, P.SVG and p.svg's unnamed stream as
// p.svg: the two outputs are one file there, and refused before anything is written. On
// Linux they are two names, but for P.SVG: case folds everywhere, as a disk that ignores
// case (a USB stick, a Samba share) has it.
TEST_P(WindowsSpelling, OfOneNameIsOneFileThere) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), source_with_lines());
    const RunResult run = plomclips(work, {"SE04_01.bin", "--picture", "p.svg", "--page", GetParam().second});
    if (testing_windows() || GetParam().second == "P.SVG") {
        EXPECT_EQ(to_cp932(same_output_names("p.svg", GetParam().second)), run.errors);
        EXPECT_EQ(2, run.status);
        EXPECT_EQ((std::vector<std::string>{"SE04_01.bin"}), directory_names(work.path));
    } else {
        EXPECT_EQ(0, run.status) << run.errors;
        EXPECT_TRUE(file_exists(work.file("p.svg")));
        EXPECT_TRUE(file_exists(work.file(GetParam().second)));
    }
}

INSTANTIATE_TEST_SUITE_P(Spellings, WindowsSpelling,
                         testing::Values(SpellingCase{"TrailingDot", "p.svg."}, SpellingCase{"TrailingBlank", "p.svg "},
                                         SpellingCase{"Case", "P.SVG"}, SpellingCase{"UnnamedStream", "p.svg::$DATA"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LetThroughCase {
    const char* name;
    std::string source;  // beside SE04_01.bin, a source named nearly like one of its exports
};

void PrintTo(const LetThroughCase& through, std::ostream* out) { *out << through.name; }

class ExportNameLetThrough : public testing::TestWithParam<LetThroughCase> {};

// A source whose name an export never takes is read and exported beside the others: one
// digit is no export's number, a colon is no digit, and another folder is not the export's.
TEST_P(ExportNameLetThrough, IsReadAndExported) {
    if (testing_windows() && GetParam().source.find(':') != std::string::npos) GTEST_SKIP() << "no colon in a name";
    TemporaryDirectory work;
    for (const char* folder : {"clips", "other"}) ASSERT_EQ(0, mkdir(work.file(folder).c_str(), 0755));
    const std::string source = source_with_lines();
    write_file(work.file("SE04_01.bin"), source);
    write_file(work.file(GetParam().source), source);
    const RunResult run = plomclips(work, {"SE04_01.bin", GetParam().source, "--export", "clips"});
    EXPECT_EQ(0, run.status) << run.errors;
    EXPECT_EQ("", run.errors);
    EXPECT_EQ(source, read_file(work.file(GetParam().source)));
    const std::string stem = GetParam().source.substr(GetParam().source.find('/') + 1);
    EXPECT_TRUE(file_exists(work.file("clips/SE04_01-02.wav")));
    EXPECT_TRUE(file_exists(work.file("clips/" + stem.substr(0, stem.size() - 4) + "-02.wav")));
}

INSTANTIATE_TEST_SUITE_P(Names, ExportNameLetThrough,
                         testing::Values(LetThroughCase{"OneDigit", "clips/SE04_01-5.wav"},
                                         LetThroughCase{"ColonForADigit", "clips/SE04_01-0:.wav"},
                                         LetThroughCase{"AnotherFolder", "other/SE04_01-02.wav"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A name as long as the file system takes (255 bytes) is written: the temporary name that
// stands for it is short.
TEST(OutputName, AsLongAsTheFileSystemTakesIsWritten) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), source_with_lines());
    const std::string name = std::string(251, 'l') + ".txt";
    const RunResult run =
        plomclips(work, {"SE04_01.bin", "--labels", name, "--picture", std::string(251, 'p') + ".svg"});
    EXPECT_EQ(0, run.status) << run.errors;
    ASSERT_EQ(0, plomclips(work, {"SE04_01.bin", "--labels", "short.txt"}).status);
    EXPECT_EQ(read_file(work.file("short.txt")), read_file(work.file(name)));
    EXPECT_EQ((std::vector<std::string>{"SE04_01.bin", name, std::string(251, 'p') + ".svg", "short.txt"}),
              directory_names(work.path));
}

struct CloseCase {
    const char* name;
    std::string option;
    std::string file;
};

void PrintTo(const CloseCase& close_case, std::ostream* out) { *out << close_case.name; }

class FailingClose : public testing::TestWithParam<CloseCase> {};

// A file-size limit one byte short of the file: the bytes that the stream still holds when
// it is closed cannot be written, so the close fails. That is said, and nothing is left.
TEST_P(FailingClose, IsAWriteFailureAndLeavesNothing) {
    if (testing_windows()) GTEST_SKIP() << "under Wine the limit did not fail these small writes";
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), source_with_lines());
    ASSERT_EQ(0, plomclips(work, {"SE04_01.bin", GetParam().option, "whole"}).status);
    const size_t size = read_file(work.file("whole")).size();
    ASSERT_EQ(0, unlink(work.file("whole").c_str()));
    RunSetup setup;
    setup.program = "plomclips";
    setup.args = {"SE04_01.bin", GetParam().option, GetParam().file};
    setup.directory = work.path;
    setup.file_size = size - 1;
    // The table goes where no limit applies.
    setup.console_device = "/dev/null";
    const RunResult run = run_program(setup);
    EXPECT_EQ(to_cp932(cannot_write(GetParam().file)), run.errors);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ((std::vector<std::string>{"SE04_01.bin"}), directory_names(work.path));
}

INSTANTIATE_TEST_SUITE_P(Outputs, FailingClose,
                         testing::Values(CloseCase{"Labels", "--labels", "l.txt"},
                                         CloseCase{"Picture", "--picture", "p.svg"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sparse sources of the given sizes, in the working directory.
void write_sparse(const TemporaryDirectory& work, const std::string& name, off_t size) {
    const int file = open(work.file(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(0, ftruncate(file, size));
    ASSERT_EQ(0, close(file));
}

// A page of more sources than a browser can use is refused before anything is read or
// written; the table, the labels, the picture and the export still take them.
TEST(PageSize, BeyondTheBoundIsRefusedBeforeReading) {
    TemporaryDirectory work;
    write_sparse(work, "huge.bin", (off_t{32} << 20) + 1);
    RunResult run = plomclips(work, {"huge.bin", "--labels", "l.txt", "--page", "p.html"});
    EXPECT_EQ("", run.output);
    EXPECT_EQ(to_cp932(page_too_large("33554433")), run.errors);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ((std::vector<std::string>{"huge.bin"}), directory_names(work.path));
    run = plomclips(work, {"huge.bin", "--labels", "l.txt", "--picture", "p.svg", "--export", "clips"});
    EXPECT_EQ(0, run.status) << run.errors;
    EXPECT_EQ((std::vector<std::string>{"clips", "huge.bin", "l.txt", "p.svg"}), directory_names(work.path));
}

// The bound is on all the page's sources together: a medium of eight files, each small
// enough alone.
TEST(PageSize, CountsTheSourcesTogether) {
    TemporaryDirectory work;
    ASSERT_EQ(0, mkdir(work.file("cd").c_str(), 0755));
    for (int row = 0; row < 8; ++row) write_sparse(work, "cd/SE0" + std::to_string(row) + "_01.bin", off_t{5} << 20);
    const RunResult run = plomclips(work, {"--medium", "cd/", "--page", "p.html"});
    EXPECT_EQ("", run.output);
    EXPECT_EQ(to_cp932(page_too_large("41943040")), run.errors);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ((std::vector<std::string>{"cd"}), directory_names(work.path));
    EXPECT_EQ(0, plomclips(work, {"cd/SE04_01.bin", "--page", "p.html"}).status);
}

// Names that differ in case only are one name to Windows' file systems and to the disks
// that ignore case, and so to both programs everywhere: x and X would give 19 clips as 10 files.
TEST(ExportNames, ThatDifferInCaseOnlyAreOneName) {
    TemporaryDirectory work;
    for (const char* folder : {"a", "b"}) ASSERT_EQ(0, mkdir(work.file(folder).c_str(), 0755));
    write_file(work.file("a/se00_01.bin"), source_with_lines());
    write_file(work.file("b/SE00_01.bin"), source_with_lines());
    const RunResult run = plomclips(work, {"a/se00_01.bin", "b/SE00_01.bin", "--export", "clips"});
    EXPECT_EQ(to_cp932(same_export_names("a/se00_01.bin", "b/SE00_01.bin")), run.errors);
    EXPECT_EQ(2, run.status);
    EXPECT_FALSE(file_exists(work.file("clips")));
}

// A directory is no output: said before reading, and left as it is.
TEST(OutputThatIsADirectory, IsRefusedBeforeReading) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), source_with_lines());
    ASSERT_EQ(0, mkdir(work.file("pictures").c_str(), 0755));
    const RunResult run = plomclips(work, {"SE04_01.bin", "--picture", "pictures"});
    EXPECT_EQ("", run.output);
    EXPECT_EQ(to_cp932(cannot_write("pictures")), run.errors);
    EXPECT_EQ(1, run.status);
    EXPECT_TRUE(directory_names(work.file("pictures")).empty());
    EXPECT_EQ((std::vector<std::string>{"SE04_01.bin", "pictures"}), directory_names(work.path));
}

// Labels onto a FIFO reach whoever reads it; the FIFO stays a FIFO, as with cp.
TEST(OutputThatIsSpecial, FifoIsWrittenInPlace) {
    if (testing_windows()) GTEST_SKIP() << "POSIX FIFOs";
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), source_with_lines());
    ASSERT_EQ(0, mkfifo(work.file("labels").c_str(), 0644));
    const int reader = open(work.file("labels").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const RunResult run = plomclips(work, {"--labels", "labels", "SE04_01.bin"});
    EXPECT_EQ(0, run.status) << run.errors;
    std::string received(4096, '\0');
    const ssize_t got = read(reader, received.data(), received.size());
    close(reader);
    received.resize(got > 0 ? static_cast<size_t>(got) : 0);
    // What the same run writes into a regular file.
    ASSERT_EQ(0, plomclips(work, {"--labels", "labels.txt", "SE04_01.bin"}).status);
    EXPECT_EQ(read_file(work.file("labels.txt")), received);
    ASSERT_EQ(0, unlink(work.file("labels.txt").c_str()));
    struct stat info {};
    ASSERT_EQ(0, lstat(work.file("labels").c_str(), &info));
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ((std::vector<std::string>{"SE04_01.bin", "labels"}), directory_names(work.path));
}

// A FIFO that no one reads is refused at once, by either program: neither waits for a
// reader, nor puts a file in the FIFO's place.
TEST(OutputThatIsSpecial, FifoWithoutAReaderIsRefusedAtOnce) {
    if (testing_windows()) GTEST_SKIP() << "POSIX FIFOs";
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), pattern_bytes(30000));
    ASSERT_EQ(0, mkfifo(work.file("out.wav").c_str(), 0600));
    ASSERT_EQ(0, mkfifo(work.file("labels").c_str(), 0600));
    RunSetup cut;
    cut.args = {"4"};
    cut.input = "0\n22050\n";
    cut.directory = work.path;
    cut.deadline_seconds = 60;
    const RunResult plomwave = run_program(cut);
    EXPECT_EQ(to_cp932(ASKED + expected::reading("SE04_01.bin") + expected::WRITE_ERROR), plomwave.output);
    EXPECT_EQ(1, plomwave.status);
    const RunResult labels = plomclips(work, {"--labels", "labels", "SE04_01.bin"});
    EXPECT_EQ(to_cp932(cannot_write("labels")), labels.errors);
    EXPECT_EQ(1, labels.status);
    for (const char* name : {"out.wav", "labels"}) {
        struct stat info {};
        ASSERT_EQ(0, lstat(work.file(name).c_str(), &info));
        EXPECT_TRUE(S_ISFIFO(info.st_mode)) << name;
    }
    EXPECT_EQ((std::vector<std::string>{"SE04_01.bin", "labels", "out.wav"}), directory_names(work.path));
}

// A reader slower than the writer gets the whole page through a FIFO: the descriptor written
// in place blocks again, as writes to a pipe should, rather than stop at the pipe's 64 KiB.
TEST(OutputThatIsSpecial, FifoWithASlowReaderGetsEverything) {
    if (testing_windows()) GTEST_SKIP() << "POSIX FIFOs";
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), burst_source(110250, {{5500, 4400, 64}, {66000, 4400, 64}}));
    ASSERT_EQ(0, plomclips(work, {"SE04_01.bin", "--page", "expected.html"}).status);
    const std::string expected_page = read_file(work.file("expected.html"));
    ASSERT_GT(expected_page.size(), 3u * 65536);
    ASSERT_EQ(0, mkfifo(work.file("page").c_str(), 0600));
    const int reader = open(work.file("page").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(0, fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK));
    RunSetup setup;
    setup.program = "plomclips";
    setup.args = {"SE04_01.bin", "--page", "page"};
    setup.directory = work.path;
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int said = open(work.file("said").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t run = start_program(setup, input, said, said);
    close(input);
    close(said);
    std::string received;
    char block[4096];
    int wait_status = 0;
    bool ended = false;
    for (;;) {
        // Slow: the pipe is full long before each read.
        usleep(2000);
        const ssize_t got = read(reader, block, sizeof block);
        if (got > 0) {
            received.append(block, static_cast<size_t>(got));
            continue;
        }
        // No writer: not yet, or no more.
        if (got < 0 || !received.empty() || ended) break;
        ended = waitpid(run, &wait_status, WNOHANG) == run;
    }
    close(reader);
    if (!ended) {
        ASSERT_EQ(run, waitpid(run, &wait_status, 0));
    }
    EXPECT_EQ(0, exit_status(wait_status)) << read_file(work.file("said"));
    EXPECT_EQ(expected_page.size(), received.size());
    EXPECT_TRUE(expected_page == received);
}

// A device such as /dev/null takes the picture and stays the device it was.
TEST(OutputThatIsSpecial, DeviceIsWrittenInPlace) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), source_with_lines());
    // Windows' NUL is the device in every folder; on Linux a node of /dev/null's own numbers.
    const std::string device = testing_windows() ? "NUL" : "null";
    if (!testing_windows() && mknod(work.file(device).c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "making a device node needs root";
    }
    const RunResult run = plomclips(work, {"--picture", device, "SE04_01.bin"});
    EXPECT_EQ(0, run.status) << run.errors;
    EXPECT_NE(std::string::npos, run.output.find(to_cp932(picture_written(device)))) << run.output;
    const std::vector<std::string> names =
        testing_windows() ? std::vector<std::string>{"SE04_01.bin"} : std::vector<std::string>{"SE04_01.bin", device};
    EXPECT_EQ(names, directory_names(work.path));
    if (!testing_windows()) {
        struct stat info {};
        ASSERT_EQ(0, lstat(work.file(device).c_str(), &info));
        EXPECT_TRUE(S_ISCHR(info.st_mode));
    }
}

struct SourceKindCase {
    const char* name;
    std::string path;  // what the source is made as, in the working directory
};

void PrintTo(const SourceKindCase& kind, std::ostream* out) { *out << kind.name; }

class SourceNotRegular : public testing::TestWithParam<SourceKindCase> {};

// Nothing is read that is not a regular file: a FIFO without a writer would block for
// ever, a device would be read without end or be empty.
TEST_P(SourceNotRegular, CannotBeReadAndIsSaidAtOnce) {
    const std::string name = GetParam().name;
    if (testing_windows() && name != "Device") GTEST_SKIP() << "POSIX FIFOs and sockets";
    TemporaryDirectory work;
    std::string path = GetParam().path;
    int socket_descriptor = -1;
    if (name == "Fifo") {
        ASSERT_EQ(0, mkfifo(work.file(path).c_str(), 0644));
    } else if (name == "Socket") {
        socket_descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string socket_path = work.file(path);
        ASSERT_LT(socket_path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
        ASSERT_EQ(0, bind(socket_descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address));
        ASSERT_EQ(0, listen(socket_descriptor, 1));
    } else if (testing_windows()) {
        path = "NUL";
    }
    const RunResult run = plomclips(work, {path});
    if (socket_descriptor >= 0) close(socket_descriptor);
    EXPECT_EQ("", run.output);
    EXPECT_EQ(to_cp932(cannot_read(path)), run.errors);
    EXPECT_EQ(1, run.status);
}

class PlomwaveSourceNotRegular : public testing::TestWithParam<SourceKindCase> {};

// plomwave reads only a regular file too: a FIFO is never waited on, even one with a writer,
// a socket is never connected to, and a device is never read; each is a file not found, said
// at once, and out.wav is left as it was.
TEST_P(PlomwaveSourceNotRegular, IsNotFoundAtOnce) {
    const std::string name = GetParam().name;
    if (testing_windows() && name != "Device") GTEST_SKIP() << "POSIX FIFOs and sockets";
    TemporaryDirectory work;
    write_file(work.file("out.wav"), EARLIER_CUT);
    const std::string source = work.file("SE04_01.bin");
    int socket_descriptor = -1;
    pid_t writer = -1;
    if (name == "Device") {
        ASSERT_EQ(0, symlink("/dev/zero", source.c_str()));
    } else if (name == "Socket") {
        socket_descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(source.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, source.c_str(), source.size() + 1);
        ASSERT_EQ(0, bind(socket_descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address));
        ASSERT_EQ(0, listen(socket_descriptor, 1));
    } else {
        ASSERT_EQ(0, mkfifo(source.c_str(), 0644));
        if (name == "FifoWithAWriter") {
            writer = fork();
            ASSERT_GE(writer, 0);
            if (writer == 0) {
                // Waits for a reader, then writes what a source could hold.
                const int fifo = open(source.c_str(), O_WRONLY | O_CLOEXEC);
                const std::string bytes = pattern_bytes(30000);
                _exit(fifo >= 0 && write(fifo, bytes.data(), bytes.size()) > 0 ? 0 : 1);
            }
        }
    }
    RunSetup setup;
    setup.args = {"4"};
    setup.input = "0\n22050\n";
    setup.directory = work.path;
    setup.deadline_seconds = 60;
    const RunResult run = run_program(setup);
    if (socket_descriptor >= 0) close(socket_descriptor);
    if (writer > 0) {
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
    }
    EXPECT_EQ(to_cp932(ASKED + expected::reading("SE04_01.bin") + expected::NOT_FOUND), run.output);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(EARLIER_CUT, read_file(work.file("out.wav")));
    EXPECT_EQ((std::vector<std::string>{"SE04_01.bin", "out.wav"}), directory_names(work.path));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlomwaveSourceNotRegular,
                         testing::Values(SourceKindCase{"Fifo", ""}, SourceKindCase{"FifoWithAWriter", ""},
                                         SourceKindCase{"Socket", ""}, SourceKindCase{"Device", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Kinds, SourceNotRegular,
                         testing::Values(SourceKindCase{"Fifo", "SE04_01.bin"}, SourceKindCase{"Socket", "SE04_01.bin"},
                                         SourceKindCase{"Device", "/dev/zero"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MemoryCase {
    const char* name;
    off_t source_size;                    // of a sparse source
    std::optional<rlim_t> address_space;  // the limit on the program's memory, as ulimit -v sets it
};

void PrintTo(const MemoryCase& memory, std::ostream* out) { *out << memory.name; }

class SourceTooLargeForMemory : public testing::TestWithParam<MemoryCase> {};

// The byte a window that plomclips keeps of a source cannot be had: for a sparse source of
// 15 TB, or for one of 100 GB under a limit of 512 MiB.
TEST_P(SourceTooLargeForMemory, IsSaidWithStatusOne) {
    if (PROGRAMS_HAVE_ADDRESS_SANITIZER)
        GTEST_SKIP() << "AddressSanitizer's allocator ends the process itself where the system says no";
    if (GetParam().address_space && testing_windows()) GTEST_SKIP() << "Wine needs more address space than the limit";
    TemporaryDirectory work;
    const int file = open(work.file("huge.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    const bool sized = ftruncate(file, GetParam().source_size) == 0;
    close(file);
    if (!sized) GTEST_SKIP() << "the file system takes no sparse file this large";
    RunSetup setup;
    setup.program = "plomclips";
    setup.args = {"huge.bin"};
    setup.directory = work.path;
    setup.address_space = GetParam().address_space;
    // Valgrind's allocator ends the process where the system's would say no.
    setup.use_wrapper = false;
    const RunResult run = run_program(setup);
    EXPECT_EQ("", run.output);
    EXPECT_EQ(to_cp932(OUT_OF_MEMORY), run.errors);
    EXPECT_EQ(1, run.status);
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceTooLargeForMemory,
                         testing::Values(MemoryCase{"SparseSourceOf15TB", off_t{15'000'000'000'000}, std::nullopt},
                                         MemoryCase{"AddressSpaceLimit", off_t{100'000'000'000}, rlim_t{512} << 20}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
