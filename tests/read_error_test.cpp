// Sources that fail while they are read, as a scratched CD does, served by a FUSE file
// system (tests/fuse/failing_fs.py): SE04_01.bin fails with EIO past byte 100000, and
// SE05_01.bin is shorter than its size says; the files of lines read whole once, and then
// fail, or find their end, when a stretch of them is read again: a line's edge, a clip's
// rim, a frame of a pause or of a line. None may pass for a good source.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/expected_texts.h"
#include "tests/plomwave_run.h"

namespace {

// The failing file system, mounted in a fresh folder for one test and unmounted at its
// end, whatever the test did.
class FailingMedium : public testing::Test {
  protected:
    void SetUp() override {
        if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse to mount the failing medium";
        // Debian's fusepy is in the system's own Python, which may not be the first on PATH.
        for (const char* candidate : {"/usr/bin/python3", "python3"}) {
            const std::string check = std::string(candidate) + " -c 'import fusepy' > /dev/null 2>&1 || " + candidate +
                                      " -c 'import fuse' > /dev/null 2>&1";
            if (python.empty() && std::system(check.c_str()) == 0) python = candidate;
        }
        if (python.empty()) GTEST_SKIP() << "no Python with fusepy (python3-fusepy)";
        unmount_command = have_program("fusermount3") ? "fusermount3" : "fusermount";
        if (!have_program(unmount_command)) GTEST_SKIP() << "no fusermount3 (fuse3)";
        mount_point = medium.file("cd");
        ASSERT_EQ(0, mkdir(mount_point.c_str(), 0755));
        struct stat folder {};
        ASSERT_EQ(0, stat(mount_point.c_str(), &folder));
        server = fork();
        ASSERT_GE(server, 0);
        if (server == 0) exec_command({python, FAILING_FS, mount_point}, {"PATH=/usr/bin:/bin"});
        // Mounted once the folder lies on another device and shows the files.
        ASSERT_EQ("", wait_for_mount(server, mount_point + "/SE04_01.bin", folder.st_dev));
    }

    void TearDown() override {
        if (server <= 0) return;
        const std::string unmount = unmount_command + " -u '" + mount_point + "' > /dev/null 2>&1";
        if (std::system(unmount.c_str()) != 0) kill(server, SIGTERM);
        int status = 0;
        waitpid(server, &status, 0);
    }

    std::string cd() const { return mount_point + "/"; }

    TemporaryDirectory medium;
    TemporaryDirectory work;
    std::string python;
    std::string unmount_command;
    std::string mount_point;
    pid_t server = -1;
};

std::string seconds(int bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", bytes / 11025.0);
    return text;
}

struct CutCase {
    const char* name;
    int start;
    int length;
};

void PrintTo(const CutCase& cut, std::ostream* out) { *out << cut.name; }

class DamagedSource : public FailingMedium, public testing::WithParamInterface<CutCase> {};

// The reading text, then the read error, status 1; the earlier out.wav is kept.
TEST_P(DamagedSource, ReadErrorEndsTheRunAndKeepsTheEarlierCut) {
    const CutCase& cut = GetParam();
    write_file(work.file("out.wav"), EARLIER_CUT);
    RunSetup setup;
    setup.args = {cd(), "4"};
    setup.input = std::to_string(cut.start) + "\n" + std::to_string(cut.length) + "\n";
    setup.directory = work.path;
    const RunResult run = run_program(setup);
    using namespace expected;
    EXPECT_EQ(
        to_cp932(start_prompt("205078") + length_prompt(std::to_string(205078 - cut.start)) +
                 time_report(seconds(cut.start), seconds(cut.length)) + reading(cd() + "SE04_01.bin") + READ_ERROR),
        run.output);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(EARLIER_CUT, read_file(work.file("out.wav")));
    EXPECT_EQ((std::vector<std::string>{"out.wav"}), directory_names(work.path));
}

INSTANTIATE_TEST_SUITE_P(Cuts, DamagedSource,
                         testing::Values(CutCase{"CutAcrossTheDamage", 0, 150000},
                                         CutCase{"StartPastTheDamage", 120000, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// What lies before the damage reads as it is.
TEST_F(FailingMedium, CutBeforeTheDamageIsWritten) {
    RunSetup setup;
    setup.args = {cd(), "4"};
    setup.input = "1000\n50000\n";
    setup.directory = work.path;
    const RunResult run = run_program(setup);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(wave_header(50000) + unsigned_samples(pattern_bytes(51000).substr(1000)),
              read_file(work.file("out.wav")));
}

// plomclips: a read error, and a size that changes while the source is read (shrinking, or
// growing without end); and each stretch that is read again, failing or found to end early:
// a line's edges (a short line's both in one stretch), a clip's rim (where the window it lies
// in peaks above the clip's inner windows), the frame of a pause, a line read whole and a
// frame from a long line's middle.
TEST_F(FailingMedium, PlomclipsCannotReadAnyOfTheSources) {
    struct Unreadable {
        const char* name;
        std::vector<std::string> options;
    };
    const Unreadable sources[] = {
        {"SE04_01.bin", {}},  // EIO in the first pass
        {"SE05_01.bin", {}},  // shorter than its size
        // Growing without end: read no further than a block past its size, and refused.
        {"SE09_01.bin", {"--page", "page.html"}},
        {"SE07_01.bin", {}},  // ends early at every read again
        {"SE06_01.bin", {}},  // the first line's start edge
        {"SE03_01.bin", {}},  // the first line's end edge
        // Without padding, the clip's head is the line's first samples, louder than the rest.
        {"SE08_01.bin", {"--padding", "0"}},
        {"SE01_01.bin", {}},  // the frame of a pause
        {"SE02_01.bin", {}},  // a line read whole for its frames
        {"SE02_02.bin", {}},  // a frame from a long line's middle
        {"SE00_01.bin", {}},  // a short line's two edges, read in one stretch
        {"SE01_02.bin", {}},  // the windows' changes over a low rumble
        // 6 MiB, read in pieces on several threads: EIO in its middle, shorter than its
        // size, growing without end, EIO where its end is looked for.
        {"SE04_02.bin", {}},
        {"SE05_02.bin", {}},
        {"SE09_02.bin", {}},
        {"SE06_02.bin", {}},
    };
    for (const Unreadable& source : sources) {
        const std::string name = source.name;
        RunSetup setup;
        setup.program = "plomclips";
        setup.args = source.options;
        setup.args.push_back(cd() + name);
        setup.directory = work.path;
        // A read that came back empty and were tried again for ever would end the test.
        setup.deadline_seconds = 60;
        const RunResult run = run_program(setup);
        EXPECT_EQ("", run.output) << name;
        EXPECT_EQ(to_cp932(expected_clips::cannot_read(cd() + name)), run.errors) << name;
        EXPECT_EQ(1, run.status) << name;
        EXPECT_EQ(std::vector<std::string>{}, directory_names(work.path)) << name;
    }
}

}  // namespace
