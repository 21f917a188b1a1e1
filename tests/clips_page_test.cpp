// plomclips' page from the command line: a folder given alone, --open handing the page to
// the desktop, and the same page bytes from the Linux and the Windows program. What the
// page does in a browser is tests/browser/page_test.mjs.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/expected_texts.h"
#include "tests/plomwave_run.h"

namespace {

using namespace expected_clips;

// The roster's eight files in folder, each a second of silence with one burst of a square
// wave where the row's number puts it.
void write_medium(const TemporaryDirectory& work, const std::string& folder) {
    ASSERT_EQ(0, mkdir(work.file(folder).c_str(), 0755));
    for (int row = 0; row < 8; ++row) {
        write_file(work.file(folder + "/SE0" + std::to_string(row) + "_01.bin"),
                   burst_source(11025, {{1000 + 500 * static_cast<size_t>(row), 3000, 90}}));
    }
}

RunResult plomclips(const TemporaryDirectory& work, const std::vector<std::string>& args,
                    const std::vector<std::string>& environment = {}) {
    return run_plomclips(work, args, Console::utf8, environment);
}

// A stand-in for xdg-open in work/bin: it notes its working directory and its arguments,
// one a line, in work/opened.
std::string stand_in_opener(const TemporaryDirectory& work) {
    const std::string bin = work.file("bin");
    EXPECT_EQ(0, mkdir(bin.c_str(), 0755));
    write_file(bin + "/xdg-open",
               "#!/bin/sh\n"
               "{ pwd; for word in \"$@\"; do printf '%s\\n' \"$word\"; done; } > '" +
                   work.file("opened.part") + "' && mv '" + work.file("opened.part") + "' '" + work.file("opened") +
                   "'\n");
    EXPECT_EQ(0, chmod((bin + "/xdg-open").c_str(), 0755));
    const char* path = std::getenv("PATH");
    return "PATH=" + bin + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

// The file that the opener was asked to open, as a path on this system: the opener starts
// on its own, so it is waited for.
std::string opened_file(const TemporaryDirectory& work) {
    for (int tries = 0; tries < 300 && !file_exists(work.file("opened")); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!file_exists(work.file("opened"))) return "";
    std::istringstream lines(read_file(work.file("opened")));
    std::string directory;
    std::string target;
    std::getline(lines, directory);
    std::getline(lines, target);
    if (target.rfind("file://", 0) == 0) target = target.substr(7);
    return target.empty() || target[0] == '/' ? target : directory + "/" + target;
}

// A path the Windows program printed, as a path on this system.
std::string host_path(const std::string& path) {
    if (!testing_windows()) return path;
    std::string prefix;
    for (const std::string& setting : program_environment()) {
        if (setting.rfind("WINEPREFIX=", 0) == 0) prefix = setting;
    }
    std::string result = shell_output("WINEDEBUG=-all " + prefix + " winepath -u '" + path + "' 2>/dev/null");
    while (!result.empty() && result.back() == '\n') result.pop_back();
    return result;
}

// Given as the only source, with or without the separator, a folder is the medium in it:
// the run is the run of --medium with the folder and a separator (on Windows / or \).
TEST(ClipFolder, IsTheMediumInIt) {
    TemporaryDirectory work;
    write_medium(work, "cd");
    for (const std::string folder : {"cd", "cd/"}) {
        const RunResult run = plomclips(work, {folder, "--page", "folder.html"});
        ASSERT_EQ(0, run.status) << run.errors;
        EXPECT_EQ("", run.errors);
        const std::string prefix = run.output.substr(0, run.output.find("SE00_01.bin"));
        EXPECT_TRUE(prefix == "cd/" || (testing_windows() && prefix == "cd\\")) << prefix;
        const RunResult medium = plomclips(work, {"--medium", prefix, "--page", "medium.html"});
        ASSERT_EQ(0, medium.status) << medium.errors;
        const std::string table = medium.output.substr(0, medium.output.size() - page_written("medium.html").size());
        EXPECT_EQ(table + page_written("medium.html"), medium.output);
        EXPECT_NE(std::string::npos, table.find("plomwave " + prefix + " 7")) << table;
        EXPECT_EQ(table + page_written("folder.html"), run.output) << folder;
        EXPECT_EQ(read_file(work.file("medium.html")), read_file(work.file("folder.html"))) << folder;
        // Any option makes it a run like --medium's: the table only.
        EXPECT_EQ(table, plomclips(work, {"--padding", "0.03", folder}).output) << folder;
    }
}

// A folder stands for a whole medium, which cannot be one source among others.
TEST(ClipFolder, AmongOtherSourcesIsAUsageError) {
    TemporaryDirectory work;
    write_medium(work, "cd");
    const RunResult run = plomclips(work, {"cd/SE00_01.bin", "cd", "--page", "p.html"});
    EXPECT_EQ(folder_among_sources("cd"), run.errors);
    EXPECT_EQ("", run.output);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ((std::vector<std::string>{"cd"}), directory_names(work.path));
}

// What a drop of the CD onto the program gives: the page in the user's temporary folder,
// opened in the browser.
TEST(ClipFolder, AloneWritesThePageToTheTemporaryFolderAndOpensIt) {
    TemporaryDirectory work;
    write_medium(work, "cd");
    const RunResult page = plomclips(work, {"cd", "--page", "expected.html"});
    ASSERT_EQ(0, page.status) << page.errors;
    ASSERT_EQ(0, mkdir(work.file("temporary").c_str(), 0755));
    // Windows takes its own temporary folder; under Wine, TMPDIR would also move the wineserver's socket.
    std::vector<std::string> environment = {stand_in_opener(work)};
    if (!testing_windows()) environment.push_back("TMPDIR=" + work.file("temporary"));
    const RunResult run = plomclips(work, {"cd"}, environment);
    ASSERT_EQ(0, run.status) << run.errors;
    EXPECT_EQ("", run.errors);
    const std::string table = page.output.substr(0, page.output.size() - page_written("expected.html").size());
    ASSERT_EQ(0u, run.output.find(table));
    const std::string said = run.output.substr(table.size());
    const std::string written_line = page_written("");
    ASSERT_GT(said.size(), written_line.size());
    ASSERT_EQ(written_line, said.substr(said.size() - written_line.size())) << said;
    const std::string path = said.substr(0, said.size() - written_line.size());
    // In a folder made for it: plomclips- and six random letters.
    const std::string separator = testing_windows() ? "\\" : "/";
    const std::string folder = path.substr(0, path.size() - 15);
    ASSERT_EQ(separator + "plomclips.html", path.substr(path.size() - 15)) << path;
    EXPECT_EQ(separator + "plomclips-", folder.substr(0, folder.size() - 6).substr(folder.size() - 17)) << path;
    if (!testing_windows()) {
        EXPECT_EQ(work.file("temporary"), folder.substr(0, folder.size() - 17)) << path;
    }
    EXPECT_EQ(read_file(work.file("expected.html")), read_file(host_path(path)));
    const std::string opened = opened_file(work);
    ASSERT_FALSE(opened.empty()) << "the opener was not started";
    EXPECT_EQ(read_file(work.file("expected.html")), read_file(opened)) << opened;
    if (testing_windows()) {
        std::remove(host_path(path).c_str());
        rmdir(host_path(folder).c_str());
    }
}

TEST(ClipOpen, HandsTheWrittenPageToTheDesktop) {
    TemporaryDirectory work;
    write_medium(work, "cd");
    const RunResult run = plomclips(work, {"cd/SE04_01.bin", "--page", "page.html", "--open"}, {stand_in_opener(work)});
    ASSERT_EQ(0, run.status) << run.errors;
    EXPECT_EQ(page_written("page.html"), run.output.substr(run.output.size() - page_written("page.html").size()));
    const std::string opened = opened_file(work);
    ASSERT_FALSE(opened.empty()) << "the opener was not started";
    if (!testing_windows()) {
        EXPECT_EQ(work.file("page.html"), opened);
    }
    EXPECT_EQ(read_file(work.file("page.html")), read_file(opened));
}

// Where no opener can be started, the page stays written and the run says so.
TEST(ClipOpen, WithoutAnOpenerTheFailureIsSaid) {
    if (testing_windows()) GTEST_SKIP() << "Windows always has ShellExecuteW";
    TemporaryDirectory work;
    write_medium(work, "cd");
    ASSERT_EQ(0, mkdir(work.file("empty").c_str(), 0755));
    const RunResult run =
        plomclips(work, {"cd/SE04_01.bin", "--page", "page.html", "--open"}, {"PATH=" + work.file("empty")});
    EXPECT_EQ(cannot_open_page("page.html"), run.errors);
    EXPECT_EQ(1, run.status);
    EXPECT_TRUE(file_exists(work.file("page.html")));
}

struct PageFolderCase {
    const char* name;
    std::string folder;         // the bytes of a POSIX folder name
    std::string posix_command;  // the page's command template for that folder, "" for none
};

void PrintTo(const PageFolderCase& folder, std::ostream* out) { *out << folder.name; }

class PageCommandFolder : public testing::TestWithParam<PageFolderCase> {};

// The page gives a command only where it shows the folder's name exactly: a name that the
// page would show otherwise (a character dropped or replaced) cuts nothing.
TEST_P(PageCommandFolder, IsGivenOnlyWhereThePageShowsItExactly) {
    if (testing_windows()) GTEST_SKIP() << "a Windows file name is always valid text";
    TemporaryDirectory work;
    write_medium(work, "cd");
    ASSERT_EQ(0, mkdir(work.file(GetParam().folder).c_str(), 0755));
    write_file(work.file(GetParam().folder + "/SE04_01.bin"), read_file(work.file("cd/SE04_01.bin")));
    const RunResult run = plomclips(work, {GetParam().folder + "/SE04_01.bin", "--page", "page.html"});
    ASSERT_EQ(0, run.status) << run.errors;
    const std::string page = read_file(work.file("page.html"));
    EXPECT_NE(std::string::npos, page.find(" data-posix-command=\"" + GetParam().posix_command + "\""));
}

INSTANTIATE_TEST_SUITE_P(
    Names, PageCommandFolder,
    testing::Values(PageFolderCase{"Japanese", "声", "printf '{start} {length}\\n' | plomwave '声/' 4"},
                    PageFolderCase{"Latin1", "v\xE9", ""}, PageFolderCase{"EncodedSurrogate", "v\xED\xA0\x80", ""},
                    PageFolderCase{"OverlongSlash", "v\xE0\x80\xAF", ""},
                    PageFolderCase{"NonCharacter", "v\xEF\xBF\xBE", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The page carries both shells' commands and no trace of the system that wrote it: the
// Windows program writes the Linux program's bytes, for a folder named in Japanese too.
TEST(ClipPage, TheWindowsProgramWritesTheSameBytes) {
    if (!testing_windows()) GTEST_SKIP() << "compares the Windows program with the Linux one";
    TemporaryDirectory work;
    write_medium(work, "声");
    const RunResult run = plomclips(work, {"--medium", "声/", "--page", "windows.html", "--rate", "22050"});
    ASSERT_EQ(0, run.status) << run.errors;
    const std::string linux_run = "cd '" + work.path + "' && LC_ALL=C.UTF-8 '" + linux_program("plomclips") +
                                  "' --medium 声/ --page linux.html --rate 22050 > /dev/null";
    ASSERT_EQ(0, std::system(linux_run.c_str()));
    const std::string page = read_file(work.file("linux.html"));
    EXPECT_EQ(page, read_file(work.file("windows.html")));
    EXPECT_NE(std::string::npos, page.find("echo {start} {length}| plomwave 声/ 4"));
    EXPECT_NE(std::string::npos, page.find("printf '{start} {length}\\n' | plomwave '声/' 4"));
}

// The SHA-256 of a file in base64, as Python's hashlib gives it.
std::string python_sha256(const std::string& file) {
    const std::string command =
        "python3 -c 'import base64, hashlib, sys; "
        "print(base64.b64encode(hashlib.sha256(open(sys.argv[1], \"rb\").read()).digest()).decode(), end=\"\")' '" +
        file + "'";
    int status = -1;
    const std::string digest = shell_output(command, &status);
    EXPECT_EQ(0, status);
    return digest;
}

// The page runs its own script and style and nothing else inline: its policy names each by
// its hash, which a browser checks against the bytes between the tags, and allows no
// 'unsafe-inline'. The hashes are checked here against Python's.
TEST(ClipPage, ThePolicyAllowsItsOwnScriptAndStyleByTheirHashes) {
    TemporaryDirectory work;
    write_medium(work, "cd");
    const RunResult run = plomclips(work, {"cd/SE04_01.bin", "--page", "page.html"});
    ASSERT_EQ(0, run.status) << run.errors;
    const std::string page = read_file(work.file("page.html"));
    const auto between = [&](const std::string& open, const std::string& close) {
        const size_t start = page.find(open);
        if (start == std::string::npos) return std::string();
        const size_t end = page.find(close, start + open.size());
        return end == std::string::npos ? std::string() : page.substr(start + open.size(), end - start - open.size());
    };
    const std::string policy = between("<meta http-equiv=\"Content-Security-Policy\" content=\"", "\"");
    EXPECT_EQ(std::string::npos, policy.find("unsafe-inline")) << policy;
    for (const auto& [open, close, directive] :
         {std::tuple{"<script>", "</script>", "script-src"}, std::tuple{"<style>", "</style>", "style-src"}}) {
        const std::string inline_text = between(open, close);
        ASSERT_FALSE(inline_text.empty()) << open;
        write_file(work.file("inline"), inline_text);
        EXPECT_NE(std::string::npos,
                  policy.find(std::string(directive) + " 'sha256-" + python_sha256(work.file("inline")) + "';"))
            << policy;
    }
}

// Reads the terminal until it shows the text; false where it never does.
bool shows(int terminal, std::string& screen, const std::string& text) {
    while (visible(screen, true).find(visible(text, true)) == std::string::npos) {
        pollfd ready{terminal, POLLIN, 0};
        char chunk[4096];
        if (poll(&ready, 1, 20000) <= 0) return false;
        const ssize_t got = read(terminal, chunk, sizeof chunk);
        if (got <= 0) return false;
        screen.append(chunk, static_cast<size_t>(got));
    }
    return true;
}

// Started on a terminal of its own, as Explorer starts it in a console window, plomclips
// that fails keeps the window until Enter, so that the message can be read. Wine, like
// Windows, counts one process on that console. A POSIX terminal stays open by itself.
TEST(ClipConsoleWindow, AFailureInAWindowOfItsOwnWaitsForEnter) {
    TemporaryDirectory work;
    std::vector<std::string> command = program_command("plomclips", Console::utf8);
    command.push_back("missing.bin");
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(work.path.c_str()) != 0) _exit(127);
        exec_command(command, program_environment(Console::utf8));
    }
    std::string screen;
    EXPECT_TRUE(shows(terminal, screen, cannot_open("missing.bin"))) << screen;
    const std::string press_enter = "Enter キーを押すと終わります。";
    if (testing_windows()) {
        EXPECT_TRUE(shows(terminal, screen, press_enter)) << screen;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int early = 0;
        EXPECT_EQ(0, waitpid(child, &early, WNOHANG)) << "ended without waiting";
        // Enter, as a terminal sends it.
        EXPECT_EQ(1, write(terminal, "\r", 1));
    }
    int wait_status = 0;
    ASSERT_EQ(child, waitpid(child, &wait_status, 0));
    EXPECT_EQ(1, exit_status(wait_status));
    if (!testing_windows()) {
        char rest[4096];
        for (ssize_t got; (got = read(terminal, rest, sizeof rest)) > 0;) screen.append(rest, static_cast<size_t>(got));
        EXPECT_EQ(std::string::npos, visible(screen, true).find(visible(press_enter, true))) << screen;
    }
    close(terminal);
}

}  // namespace
