// The process around the writing of a file: signals while plomwave writes out.wav or
// plomclips an export, a closed output pipe, and standard descriptors that are closed when
// the program starts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/expected_texts.h"
#include "tests/plomwave_run.h"

namespace {

using namespace expected;

// Samples past the end of the short source are silence, so reading takes no time and
// nearly all of the run writes the large out.wav.
constexpr int LARGE_CUT = 100'000'000;

// A run that writes one large file, and where: the folder its temporary file shows in, the
// name that file starts with, and what the folder holds before and after.
struct LargeWrite {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::string input;
    std::string folder;         // in the working directory; empty: the working directory
    std::string earlier_file;   // in folder, holding EARLIER_CUT before the run
    std::size_t complete_size;  // of that file after a run that was not interrupted
};

void PrintTo(const LargeWrite& write, std::ostream* out) { *out << write.name; }

// plomclips' source: a loud line of 60 MB between two stretches of digital silence, so
// that its one clip is exported as one large file.
constexpr std::size_t SILENCE_AROUND = 8'000'000;
constexpr std::size_t LOUD_LINE = 60'000'000;

const std::vector<LargeWrite> LARGE_WRITES = {
    {"PlomwaveOutWav", "plomwave", {"4"}, "0\n" + std::to_string(LARGE_CUT) + "\n", "", "out.wav", 44 + LARGE_CUT},
    {"PlomclipsExport", "plomclips", {"SE04_01.bin", "--export", "clips"}, "", "clips", "SE04_01-01.wav", 0},
};

// Where the run works: the source and the earlier file.
void prepare_large_write(const LargeWrite& write, const TemporaryDirectory& work) {
    if (write.program == "plomwave") {
        write_file(work.file("SE04_01.bin"), pattern_bytes(1000));
    } else {
        write_file(work.file("SE04_01.bin"),
                   burst_source(SILENCE_AROUND + LOUD_LINE + SILENCE_AROUND, {{SILENCE_AROUND, LOUD_LINE, 64}}));
        ASSERT_EQ(0, mkdir(work.file(write.folder).c_str(), 0755));
    }
    write_file(work.file(write.folder.empty() ? write.earlier_file : write.folder + "/" + write.earlier_file),
               EARLIER_CUT);
}

// The new file's name: .plom and six random letters, beside the file it will replace.
bool temporary_file_in(const std::string& folder) {
    for (const std::string& name : directory_names(folder)) {
        if (name.size() == 11 && name.rfind(".plom", 0) == 0) return true;
    }
    return false;
}

// Starts the run and sends the signal the moment its temporary file shows, in the middle of
// its writing; the wait status of the run's end.
int signal_while_writing(const LargeWrite& write, const TemporaryDirectory& work, int signal_number,
                         const std::vector<int>& ignored = {}) {
    TemporaryDirectory io;
    write_file(io.file("answers"), write.input);
    RunSetup setup;
    setup.program = write.program;
    setup.args = write.args;
    setup.directory = work.path;
    setup.ignored_signals = ignored;
    const int input = open(io.file("answers").c_str(), O_RDONLY | O_CLOEXEC);
    const int output = open("/dev/null", O_WRONLY | O_CLOEXEC);
    EXPECT_GE(input, 0);
    EXPECT_GE(output, 0);
    const pid_t child = start_program(setup, input, output, output);
    close(input);
    close(output);
    const std::string folder = write.folder.empty() ? work.path : work.file(write.folder);
    bool signalled = false;
    int wait_status = 0;
    while (waitpid(child, &wait_status, WNOHANG) == 0) {
        if (temporary_file_in(folder)) {
            EXPECT_EQ(0, kill(child, signal_number));
            signalled = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (signalled) {
        EXPECT_EQ(child, waitpid(child, &wait_status, 0));
    }
    EXPECT_TRUE(signalled) << "the run ended before its new file was seen: " << exit_status(wait_status);
    return wait_status;
}

struct SignalCase {
    const char* name;
    int signal_number;
};

void PrintTo(const SignalCase& signal_case, std::ostream* out) { *out << signal_case.name; }

// Every signal whose default action ends the process and that a process can catch, but
// SIGPIPE and SIGXFSZ, which the programs ignore (see ClosedPipe and the file-size cases).
const std::vector<SignalCase> ENDING_SIGNALS = {
    {"Interrupt", SIGINT},  {"Terminate", SIGTERM}, {"HangUp", SIGHUP},          {"Quit", SIGQUIT},
    {"Abort", SIGABRT},     {"User1", SIGUSR1},     {"User2", SIGUSR2},          {"Alarm", SIGALRM},
    {"Virtual", SIGVTALRM}, {"Profile", SIGPROF},   {"CpuLimit", SIGXCPU},       {"Poll", SIGPOLL},
    {"Power", SIGPWR},      {"Stack", SIGSTKFLT},   {"RealTimeFirst", SIGRTMIN}, {"RealTimeLast", SIGRTMAX},
};

class EndingSignal : public testing::TestWithParam<std::tuple<SignalCase, LargeWrite>> {};

TEST_P(EndingSignal, WhileWritingRemovesTheNewFileAndEndsByTheSignal) {
    if (testing_windows()) GTEST_SKIP() << "POSIX signals";
    const auto& [signal_case, write] = GetParam();
    TemporaryDirectory work;
    prepare_large_write(write, work);
    const int wait_status = signal_while_writing(write, work, signal_case.signal_number);
    EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == signal_case.signal_number)
        << exit_status(wait_status);
    const std::string folder = write.folder.empty() ? work.path : work.file(write.folder);
    EXPECT_EQ(EARLIER_CUT, read_file(folder + "/" + write.earlier_file));
    const std::vector<std::string> expected = write.folder.empty()
                                                  ? std::vector<std::string>{"SE04_01.bin", write.earlier_file}
                                                  : std::vector<std::string>{write.earlier_file};
    EXPECT_EQ(expected, directory_names(folder));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         testing::Combine(testing::ValuesIn(ENDING_SIGNALS), testing::ValuesIn(LARGE_WRITES)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

class IgnoredSignal : public testing::TestWithParam<SignalCase> {};

// nohup, or a shell's background job: a signal the caller has the program ignore stays
// ignored, and the cut is written whole.
TEST_P(IgnoredSignal, StaysIgnoredAndTheCutIsWritten) {
    if (testing_windows()) GTEST_SKIP() << "POSIX signals";
    const LargeWrite& write = LARGE_WRITES.front();
    TemporaryDirectory work;
    prepare_large_write(write, work);
    const int wait_status = signal_while_writing(write, work, GetParam().signal_number, {GetParam().signal_number});
    EXPECT_EQ(0, exit_status(wait_status));
    struct stat info {};
    ASSERT_EQ(0, stat(work.file("out.wav").c_str(), &info));
    EXPECT_EQ(write.complete_size, static_cast<std::size_t>(info.st_size));
    EXPECT_EQ((std::vector<std::string>{"SE04_01.bin", "out.wav"}), directory_names(work.path));
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredSignal,
                         testing::Values(SignalCase{"HangUp", SIGHUP}, SignalCase{"Interrupt", SIGINT},
                                         SignalCase{"Quit", SIGQUIT}),
                         [](const auto& info) { return std::string(info.param.name); });

// Standard output a pipe that nobody reads any more: each write to it fails, which ends
// the run with status 1 after a complete cut rather than by SIGPIPE.
TEST(ClosedPipe, IsAFailedWriteAndTheCutIsWritten) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), pattern_bytes(100));
    write_file(work.file("out.wav"), EARLIER_CUT);
    RunSetup setup;
    setup.args = {"4"};
    setup.input = "0\n10\n";
    setup.directory = work.path;
    setup.output_to_closed_pipe = true;
    const RunResult run = run_program(setup);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("", run.errors);
    EXPECT_EQ(wave_header(10) + unsigned_samples(pattern_bytes(10)), read_file(work.file("out.wav")));
    EXPECT_EQ((std::vector<std::string>{"SE04_01.bin", "out.wav"}), directory_names(work.path));
}

// The same for plomclips: its table goes nowhere, its exports are written whole.
TEST(ClosedPipe, IsAFailedWriteAndTheExportsAreWritten) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), burst_source(44100, {{11000, 4400, 64}}));
    RunSetup setup;
    setup.program = "plomclips";
    setup.args = {"SE04_01.bin", "--export", "clips"};
    setup.directory = work.path;
    setup.output_to_closed_pipe = true;
    const RunResult run = run_program(setup);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ((std::vector<std::string>{"SE04_01-01.wav"}), directory_names(work.file("clips")));
}

struct ClosedDescriptorCase {
    const char* name;
    int descriptor;
    std::string console;  // UTF-8; what standard output shows, where it is open
    int status;
    bool writes_output;
};

const std::string ASKED = start_prompt("205078") + length_prompt("205078") + time_report("0.000000", "0.000907");

const std::vector<ClosedDescriptorCase> CLOSED_DESCRIPTOR_CASES = {
    {"Input", 0, start_prompt("205078") + NO_INPUT, 1, false},
    {"Output", 1, "", 0, true},
    {"Errors", 2, ASKED + reading("SE04_01.bin") + WRITTEN, 0, true},
};

void PrintTo(const ClosedDescriptorCase& closed, std::ostream* out) { *out << closed.name; }

class ClosedDescriptor : public testing::TestWithParam<ClosedDescriptorCase> {};

// The new out.wav must never take the number of a closed standard descriptor and so
// receive console texts: it holds exactly the header and the samples.
TEST_P(ClosedDescriptor, IsOpenedOnDevNullAndOutWavHoldsOnlyTheCut) {
    if (testing_windows()) GTEST_SKIP() << "POSIX descriptors";
    const ClosedDescriptorCase& closed = GetParam();
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), pattern_bytes(100));
    RunSetup setup;
    setup.args = {"4"};
    setup.input = "0\n10\n";
    setup.directory = work.path;
    setup.closed_descriptor = closed.descriptor;
    const RunResult run = run_program(setup);
    if (closed.descriptor != 1) {
        EXPECT_EQ(to_cp932(closed.console), run.output);
    }
    EXPECT_EQ("", run.errors);
    EXPECT_EQ(closed.status, run.status);
    ASSERT_EQ(closed.writes_output, file_exists(work.file("out.wav")));
    if (closed.writes_output) {
        EXPECT_EQ(54u, read_file(work.file("out.wav")).size());
    }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedDescriptor, testing::ValuesIn(CLOSED_DESCRIPTOR_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
