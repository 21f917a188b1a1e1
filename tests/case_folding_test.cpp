// On a disk that ignores case (vfat, exFAT, a Samba share: where a fan copies the CD on
// Linux), names that differ only in case are one file. Both programs take them so
// everywhere: no output replaces a source or another output under another spelling. The
// disk is a FUSE pass-through that folds case and keeps the real inode numbers
// (tests/fuse/case_folding_fs.py), mounted for each test.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/expected_texts.h"
#include "tests/plomwave_run.h"

namespace {

using namespace expected_clips;

// A source with two lines over digital silence.
const std::string TWO_LINES = burst_source(44100, {{5500, 4400, 64}, {26000, 4400, 64}});

class CaseFoldingDisk : public testing::Test {
  protected:
    void SetUp() override {
        if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse to mount the disk";
        if (std::system("/usr/bin/python3 -c 'import fusepy' > /dev/null 2>&1") != 0) {
            GTEST_SKIP() << "no Python with fusepy (python3-fusepy)";
        }
        if (!have_program("fusermount3")) GTEST_SKIP() << "no fusermount3 (fuse3)";
        backing = work.file("backing");
        disk = work.file("disk");
        ASSERT_EQ(0, mkdir(backing.c_str(), 0755));
        ASSERT_EQ(0, mkdir(disk.c_str(), 0755));
        write_file(backing + "/X.bin", TWO_LINES);
        write_file(backing + "/X-01.WAV", "a recording the user keeps");
        struct stat folder {};
        ASSERT_EQ(0, stat(disk.c_str(), &folder));
        server = fork();
        ASSERT_GE(server, 0);
        if (server == 0) exec_command({"/usr/bin/python3", CASE_FOLDING_FS, backing, disk}, {"PATH=/usr/bin:/bin"});
        // Mounted once the folder lies on another device and finds a file under another case.
        ASSERT_EQ("", wait_for_mount(server, disk + "/x.BIN", folder.st_dev));
    }

    void TearDown() override {
        if (server <= 0) return;
        const std::string unmount = "fusermount3 -u '" + disk + "' > /dev/null 2>&1";
        if (std::system(unmount.c_str()) != 0) kill(server, SIGTERM);
        int status = 0;
        waitpid(server, &status, 0);
    }

    RunResult plomclips(const std::vector<std::string>& args) const {
        RunSetup setup;
        setup.program = "plomclips";
        setup.args = args;
        setup.directory = disk;
        setup.console = Console::utf8;
        setup.deadline_seconds = 60;
        return run_program(setup);
    }

    TemporaryDirectory work;
    std::string backing;
    std::string disk;
    pid_t server = -1;
};

// A path in the export folder, joined with the system's separator.
std::string exported_path(const std::string& folder, const std::string& name) {
    return folder + (testing_windows() ? "\\" : "/") + name;
}

struct FoldedCase {
    const char* name;
    std::vector<std::string> args;
    std::string errors;
};

void PrintTo(const FoldedCase& folded, std::ostream* out) { *out << folded.name; }

const std::vector<FoldedCase> FOLDED_CASES = {
    {"ExportOntoASourceOfAnotherCase",
     {"X.bin", "X-01.WAV", "--export", "."},
     output_is_source(exported_path(".", "X-01.WAV"), "X-01.WAV")},
    {"LabelsAndPictureOfOneNameButCase",
     {"X.bin", "--labels", "L.txt", "--picture", "l.txt"},
     same_output_names("L.txt", "l.txt")},
    {"SourcesOfOneNameButCase", {"x.bin", "X.bin", "--export", "clips"}, same_export_names("x.bin", "X.bin")},
    {"PageOntoAnExportOfAnotherCase",
     {"X.bin", "--export", ".", "--page", "x-02.wav"},
     same_output_names(exported_path(".", "x-02.wav"), "x-02.wav")},
    {"PictureOntoTheSourceUnderAnotherSpelling", {"X.bin", "--picture", "x.BIN"}, output_is_source("x.BIN", "X.bin")},
};

class FoldedNames : public CaseFoldingDisk, public testing::WithParamInterface<FoldedCase> {};

// Each clash is refused with status 2 before anything is read or written: the disk holds
// what it held.
TEST_P(FoldedNames, AreOneNameAndRefusedBeforeAnythingIsWritten) {
    const RunResult run = plomclips(GetParam().args);
    EXPECT_EQ("", run.output);
    EXPECT_EQ(GetParam().errors, run.errors);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ((std::vector<std::string>{"X-01.WAV", "X.bin"}), directory_names(backing));
    EXPECT_EQ(TWO_LINES, read_file(backing + "/X.bin"));
    EXPECT_EQ("a recording the user keeps", read_file(backing + "/X-01.WAV"));
}

INSTANTIATE_TEST_SUITE_P(Cases, FoldedNames, testing::ValuesIn(FOLDED_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Outputs of names of their own are written on such a disk as on any other.
TEST_F(CaseFoldingDisk, TakesOutputsOfNamesOfTheirOwn) {
    const RunResult run = plomclips({"X.bin", "--export", "clips", "--labels", "l.txt"});
    EXPECT_EQ(0, run.status) << run.errors;
    EXPECT_EQ("", run.errors);
    EXPECT_EQ((std::vector<std::string>{"X-01.wav", "X-02.wav"}), directory_names(backing + "/clips"));
    EXPECT_EQ((std::vector<std::string>{"X-01.WAV", "X.bin", "clips", "l.txt"}), directory_names(backing));
    EXPECT_EQ("a recording the user keeps", read_file(backing + "/X-01.WAV"));
}

}  // namespace
