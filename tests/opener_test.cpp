// --open and the drop hand the written page to the desktop's opener by its full path, and
// take its answer: an opener that fails is said with status 1, and the page is kept.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/expected_texts.h"
#include "tests/plomwave_run.h"

namespace {

using namespace expected_clips;

const std::string ONE_LINE = burst_source(22050, {{5500, 4400, 64}});

// A stand-in for xdg-open in work/bin with the given body, first on PATH.
std::string stand_in_opener(const TemporaryDirectory& work, const std::string& body) {
    EXPECT_EQ(0, mkdir(work.file("bin").c_str(), 0755));
    write_file(work.file("bin/xdg-open"), "#!/bin/sh\n" + body);
    EXPECT_EQ(0, chmod(work.file("bin/xdg-open").c_str(), 0755));
    const char* path = std::getenv("PATH");
    return "PATH=" + work.file("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

// An opener that waits ends the test, not the suite.
RunResult plomclips(const TemporaryDirectory& work, const std::vector<std::string>& args,
                    const std::vector<std::string>& environment) {
    return run_plomclips(work, args, Console::utf8, environment, 60);
}

// xdg-open that finds no browser ends with status 3 ("no method available"): the run says
// so with status 1 and keeps the page, as a run without --open writes it.
TEST(ClipOpener, ThatFailsIsSaidAndThePageIsKept) {
    if (testing_windows()) GTEST_SKIP() << "xdg-open; Windows: ClipOpener.WithNoApplicationForThePage";
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), ONE_LINE);
    ASSERT_EQ(0, plomclips(work, {"SE04_01.bin", "--page", "expected.html"}, {}).status);
    const RunResult run =
        plomclips(work, {"SE04_01.bin", "--page", "page.html", "--open"}, {stand_in_opener(work, "exit 3\n")});
    EXPECT_EQ(cannot_open_page("page.html"), run.errors);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(read_file(work.file("expected.html")), read_file(work.file("page.html")));
}

// The same for a dropped folder: its page stays where the run said it put it.
TEST(ClipOpener, ThatFailsForADropKeepsThePageInItsFolder) {
    if (testing_windows()) GTEST_SKIP() << "xdg-open";
    TemporaryDirectory work;
    ASSERT_EQ(0, mkdir(work.file("cd").c_str(), 0755));
    for (int row = 0; row < 8; ++row) write_file(work.file("cd/SE0" + std::to_string(row) + "_01.bin"), ONE_LINE);
    ASSERT_EQ(0, plomclips(work, {"cd", "--page", "expected.html"}, {}).status);
    ASSERT_EQ(0, mkdir(work.file("temporary").c_str(), 0700));
    const RunResult run =
        plomclips(work, {"cd"}, {stand_in_opener(work, "exit 3\n"), "TMPDIR=" + work.file("temporary")});
    EXPECT_EQ(1, run.status);
    const std::vector<std::string> folders = directory_names(work.file("temporary"));
    ASSERT_EQ(1u, folders.size());
    const std::string page = work.file("temporary/" + folders[0] + "/plomclips.html");
    EXPECT_EQ(cannot_open_page(page), run.errors);
    EXPECT_EQ(read_file(work.file("expected.html")), read_file(page));
}

// An empty TMPDIR is none: a dropped folder's page goes to /tmp.
TEST(ClipOpener, EmptyTemporaryFolderIsTmp) {
    if (testing_windows()) GTEST_SKIP() << "TMPDIR";
    TemporaryDirectory work;
    ASSERT_EQ(0, mkdir(work.file("cd").c_str(), 0755));
    for (int row = 0; row < 8; ++row) write_file(work.file("cd/SE0" + std::to_string(row) + "_01.bin"), ONE_LINE);
    const RunResult run = plomclips(work, {"cd"}, {stand_in_opener(work, "printf '%s' \"$1\" > opened\n"), "TMPDIR="});
    ASSERT_EQ(0, run.status) << run.errors;
    const std::string page = read_file(work.file("opened"));
    EXPECT_EQ("/tmp/plomclips-", page.substr(0, 15)) << page;
    EXPECT_EQ("/plomclips.html", page.substr(page.size() - 15)) << page;
    EXPECT_NE(std::string::npos, run.output.find(page_written(page))) << run.output;
    std::remove(page.c_str());
    rmdir(page.substr(0, page.size() - 15).c_str());
}

// A page name that reads as an address (file:y.html) or an option (-y.html) reaches the
// opener as the file itself, by its full path.
TEST(ClipOpener, GetsThePageByItsFullPath) {
    if (testing_windows()) GTEST_SKIP() << "a colon is no part of a Windows file name";
    for (const std::string name : {"file:y.html", "-y.html", "page.html"}) {
        TemporaryDirectory work;
        write_file(work.file("SE04_01.bin"), ONE_LINE);
        const RunResult run = plomclips(work, {"SE04_01.bin", "--page", name, "--open"},
                                        {stand_in_opener(work, "printf '%s' \"$1\" > opened\n")});
        ASSERT_EQ(0, run.status) << run.errors;
        EXPECT_EQ(work.file(name), read_file(work.file("opened")));
    }
}

// Windows has no application for a page named .unknown-kind: ShellExecuteW says so, and so
// does the run.
TEST(ClipOpener, WithNoApplicationForThePage) {
    if (!testing_windows()) GTEST_SKIP() << "ShellExecuteW";
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), ONE_LINE);
    const RunResult run = plomclips(work, {"SE04_01.bin", "--page", "page.unknown-kind", "--open"}, {});
    EXPECT_EQ(cannot_open_page("page.unknown-kind"), run.errors);
    EXPECT_EQ(1, run.status);
    EXPECT_TRUE(file_exists(work.file("page.unknown-kind")));
}

}  // namespace

namespace {

// Started with SIGCHLD ignored, as some launchers start programs, an opener that succeeds
// is a success: its status is waited for, not lost to the ignored signal.
TEST(ClipOpener, ThatSucceedsUnderAnIgnoredChildSignalIsASuccess) {
    if (testing_windows()) GTEST_SKIP() << "xdg-open and SIGCHLD";
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), ONE_LINE);
    RunSetup setup;
    setup.program = "plomclips";
    setup.args = {"SE04_01.bin", "--page", "page.html", "--open"};
    setup.directory = work.path;
    setup.console = Console::utf8;
    setup.environment = {stand_in_opener(work, "printf '%s' \"$1\" > '" + work.file("opened") + "'\n")};
    setup.ignored_signals = {SIGCHLD};
    setup.deadline_seconds = 60;
    const RunResult run = run_program(setup);
    EXPECT_EQ("", run.errors);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(work.file("page.html"), read_file(work.file("opened")));
}

}  // namespace

namespace {

// The drops' page folders in the temporary folder, without what else lies there (a
// wrapper's own files, valgrind's say).
std::vector<std::string> page_folders(const std::string& temporary) {
    std::vector<std::string> folders = directory_names(temporary);
    std::erase_if(folders, [](const std::string& name) { return name.rfind("plomclips-", 0) != 0; });
    return folders;
}

// A drop sent a signal the moment its page's folder shows leaves no empty folder: either
// the folder with the whole page in it, or nothing. Twenty drops.
TEST(ClipDrop, SentASignalLeavesNoEmptyPageFolder) {
    if (testing_windows()) GTEST_SKIP() << "POSIX signals and TMPDIR";
    TemporaryDirectory work;
    ASSERT_EQ(0, mkdir(work.file("cd").c_str(), 0755));
    for (int row = 0; row < 8; ++row) write_file(work.file("cd/SE0" + std::to_string(row) + "_01.bin"), ONE_LINE);
    ASSERT_EQ(0, plomclips(work, {"cd", "--page", "expected.html"}, {}).status);
    const std::string expected = read_file(work.file("expected.html"));
    const std::string temporary = work.file("temporary");
    ASSERT_EQ(0, mkdir(temporary.c_str(), 0700));
    RunSetup setup;
    setup.program = "plomclips";
    setup.args = {"cd"};
    setup.directory = work.path;
    setup.environment = {stand_in_opener(work, "exit 0\n"), "TMPDIR=" + temporary};
    int signalled = 0;
    for (int run = 0; run < 20; ++run) {
        const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int output = open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t child = start_program(setup, input, output, output);
        close(input);
        close(output);
        int wait_status = 0;
        bool ended = false;
        while (!(ended = waitpid(child, &wait_status, WNOHANG) == child)) {
            if (!page_folders(temporary).empty()) {
                kill(child, SIGTERM);
                ++signalled;
                break;
            }
        }
        if (!ended) {
            ASSERT_EQ(child, waitpid(child, &wait_status, 0));
        }
        for (const std::string& folder : page_folders(temporary)) {
            const std::string page = temporary + "/" + folder + "/plomclips.html";
            EXPECT_EQ((std::vector<std::string>{"plomclips.html"}), directory_names(temporary + "/" + folder))
                << "run " << run;
            if (file_exists(page)) {
                EXPECT_EQ(expected, read_file(page)) << "run " << run;
                std::remove(page.c_str());
            }
            rmdir((temporary + "/" + folder).c_str());
        }
    }
    std::printf("%d of 20 drops were sent the signal while the page's folder was there\n", signalled);
}

}  // namespace
