// What only the Windows build has: UTF-16 paths, drive letters, Windows' own refusals to
// replace a file, and Ctrl-Z as the end of typed input. Run under Wine.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/expected_texts.h"
#include "tests/plomwave_run.h"

namespace {

using namespace expected;

class WindowsOnly : public testing::Test {
  protected:
    void SetUp() override {
        if (!testing_windows()) GTEST_SKIP() << "Windows build only";
    }
};

struct FolderCase {
    const char* name;
    std::string folder;         // UTF-8, as the user types it
    std::string shown_in_sjis;  // UTF-8 of what a Shift-JIS console shows: ? where it lacks a character
};

void PrintTo(const FolderCase& folder, std::ostream* out) { *out << folder.name; }

const std::vector<FolderCase> FOLDER_CASES = {
    {"Japanese", "音声データ", "音声データ"},
    {"Korean", "음성", "??"},
    {"Emoji", "声😀", "声?"},
};

class Folder : public testing::TestWithParam<std::tuple<FolderCase, Console>> {
  protected:
    void SetUp() override {
        if (!testing_windows()) GTEST_SKIP() << "Windows build only";
    }
};

// The prefix reaches the program through the UTF-16 command line and the source is
// opened by its UTF-16 name; the console shows what its encoding can.
TEST_P(Folder, PrefixThroughFolderNamedInAnyScript) {
    const auto& [folder, console] = GetParam();
    TemporaryDirectory work;
    ASSERT_EQ(0, mkdir(work.file(folder.folder).c_str(), 0755));
    const std::string source = pattern_bytes(50);
    write_file(work.file(folder.folder + "/SE04_01.bin"), source);
    RunSetup setup;
    setup.args = {folder.folder + "\\", "4"};
    setup.input = "3\n20\n";
    setup.console = console;
    setup.directory = work.path;
    const RunResult run = run_program(setup);
    const std::string shown = console == Console::utf8 ? folder.folder : folder.shown_in_sjis;
    EXPECT_EQ(console_bytes(start_prompt("205078") + length_prompt("205075") + time_report("0.000272", "0.001814") +
                                reading(shown + "\\SE04_01.bin") + WRITTEN,
                            console),
              run.output);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(unsigned_samples(source.substr(3, 20)), read_file(work.file("out.wav")).substr(44));
}

INSTANTIATE_TEST_SUITE_P(Scripts, Folder,
                         testing::Combine(testing::ValuesIn(FOLDER_CASES),
                                          testing::Values(Console::shift_jis, Console::utf8)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Console::shift_jis ? "_ShiftJis" : "_Utf8");
                         });

// plomwave z:\...\cd\ 4: a drive letter and backslashes, as the tool's own texts show it.
TEST_F(WindowsOnly, DriveLetterFormWithBackslashes) {
    TemporaryDirectory work;
    ASSERT_EQ(0, mkdir(work.file("cd").c_str(), 0755));
    const std::string source = pattern_bytes(40);
    write_file(work.file("cd/SE04_01.bin"), source);
    // Wine's drive Z: is the Linux root.
    std::string drive_path = "Z:" + work.path + "/cd/";
    for (char& c : drive_path) {
        if (c == '/') c = '\\';
    }
    RunSetup setup;
    setup.args = {drive_path, "4"};
    setup.input = "0\n40\n";
    setup.directory = work.path;
    const RunResult run = run_program(setup);
    EXPECT_EQ(to_cp932(start_prompt("205078") + length_prompt("205078") + time_report("0.000000", "0.003628") +
                       reading(drive_path + "SE04_01.bin") + WRITTEN),
              run.output);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(unsigned_samples(source), read_file(work.file("out.wav")).substr(44));
}

// Ctrl-Z then Enter at a prompt is the end of the input, as everywhere on Windows.
TEST_F(WindowsOnly, CtrlZThenEnterEndsTheInput) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), pattern_bytes(40));
    RunSetup setup;
    setup.args = {"4"};
    setup.input = "0\n\x1a\n5\n";
    setup.directory = work.path;
    const RunResult run = run_program(setup);
    EXPECT_EQ(to_cp932(start_prompt("205078") + length_prompt("205078") + NO_INPUT), run.output);
    EXPECT_EQ(1, run.status);
    EXPECT_FALSE(file_exists(work.file("out.wav")));
}

class KeptOutWav : public WindowsOnly {
  protected:
    void SetUp() override {
        WindowsOnly::SetUp();
        if (IsSkipped()) return;
        write_file(work.file("out.wav"), EARLIER_CUT);
        write_file(work.file("SE04_01.bin"), pattern_bytes(100));
        setup.args = {"4"};
        setup.input = "0\n10\n";
        setup.directory = work.path;
    }

    void expect_write_error_and_earlier_cut_kept(const RunResult& run) {
        EXPECT_EQ(to_cp932(start_prompt("205078") + length_prompt("205078") + time_report("0.000000", "0.000907") +
                           reading("SE04_01.bin") + WRITING + WRITE_ERROR),
                  run.output);
        EXPECT_EQ(1, run.status);
        EXPECT_EQ(EARLIER_CUT, read_file(work.file("out.wav")));
        EXPECT_EQ((std::vector<std::string>{"SE04_01.bin", "out.wav"}), directory_names(work.path));
    }

    TemporaryDirectory work;
    RunSetup setup;
};

TEST_F(KeptOutWav, ReadOnlyOutWavIsAWriteError) {
    ASSERT_EQ(0, chmod(work.file("out.wav").c_str(), 0444));
    expect_write_error_and_earlier_cut_kept(run_program(setup));
}

// A player holding out.wav open, letting others read it but not replace it.
TEST_F(KeptOutWav, OutWavHeldOpenByAnotherProgramIsAWriteError) {
    int to_holder[2];
    int from_holder[2];
    ASSERT_EQ(0, pipe2(to_holder, O_CLOEXEC));
    ASSERT_EQ(0, pipe2(from_holder, O_CLOEXEC));
    RunSetup holder;
    holder.program = "hold_open";
    holder.args = {"out.wav"};
    holder.directory = work.path;
    const int errors = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t holder_process = start_program(holder, to_holder[0], from_holder[1], errors);
    close(to_holder[0]);
    close(from_holder[1]);
    close(errors);
    char said[4] = {};
    const bool held = read(from_holder[0], said, 4) == 4 && std::string(said, 4) == "held";

    const RunResult run = held ? run_program(setup) : RunResult{};
    close(to_holder[1]);  // the holder lets go once its input ends
    close(from_holder[0]);
    int holder_status = 0;
    waitpid(holder_process, &holder_status, 0);
    ASSERT_TRUE(held) << "the helper did not hold out.wav";
    expect_write_error_and_earlier_cut_kept(run);
}

struct CodePageCase {
    const char* name;
    const char* code_page;
    Console encoding;
};

void PrintTo(const CodePageCase& code_page, std::ostream* out) { *out << code_page.name; }

class ConsoleCodePage : public testing::TestWithParam<CodePageCase> {
  protected:
    void SetUp() override {
        if (!testing_windows()) GTEST_SKIP() << "Windows build only";
    }
};

// Output redirected to a file while the program has a console: the console's output code
// page decides the encoding, not the ANSI code page (932 here).
TEST_P(ConsoleCodePage, DecidesTheEncodingOfRedirectedOutput) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), pattern_bytes(100));
    write_file(work.file("answers"), "0\n10\n");
    const std::vector<std::string> command = {"wine", windows_build() + "/console_code_page.exe", GetParam().code_page,
                                              program_command("plomwave").back(), "4"};
    // Wine gives the programs a console where they run on a terminal.
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int input = open(work.file("answers").c_str(), O_RDONLY);
        const int output = open(work.file("console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (input < 0 || output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 || chdir(work.path.c_str()) != 0) {
            _exit(127);
        }
        exec_command(command, program_environment());
    }
    // The terminal is read until the programs have gone, so that they never wait on it.
    char chunk[4096];
    while (read(terminal, chunk, sizeof chunk) > 0) {
    }
    close(terminal);
    int wait_status = 0;
    ASSERT_EQ(child, waitpid(child, &wait_status, 0));
    EXPECT_EQ(0, exit_status(wait_status));
    EXPECT_EQ(console_bytes(start_prompt("205078") + length_prompt("205078") + time_report("0.000000", "0.000907") +
                                reading("SE04_01.bin") + WRITTEN,
                            GetParam().encoding),
              read_file(work.file("console")));
}

INSTANTIATE_TEST_SUITE_P(CodePages, ConsoleCodePage,
                         testing::Values(CodePageCase{"Utf8", "65001", Console::utf8},
                                         CodePageCase{"Japanese", "932", Console::shift_jis}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
