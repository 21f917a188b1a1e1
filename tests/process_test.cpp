// The process around the cut on POSIX: interrupts while out.wav is being written, and
// standard descriptors that are closed when the program starts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/expected_texts.h"
#include "tests/plomwave_run.h"

namespace {

using namespace expected;

// Samples past the end of the short source are silence, so reading takes no time and
// nearly all of the run writes the large out.wav.
constexpr int LARGE_CUT = 100'000'000;

bool temporary_file_in(const std::string& directory) {
    for (const std::string& name : directory_names(directory)) {
        if (name.rfind("out.wav.", 0) == 0) return true;
    }
    return false;
}

struct InterruptCase {
    const char* name;
    int signal_number;
};

void PrintTo(const InterruptCase& interrupt, std::ostream* out) { *out << interrupt.name; }

class Interrupt : public testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupt, WhileWritingRemovesTheNewFileAndEndsByTheSignal) {
    if (testing_windows()) GTEST_SKIP() << "POSIX signals";
    TemporaryDirectory work;
    TemporaryDirectory io;
    write_file(work.file("out.wav"), EARLIER_CUT);
    write_file(work.file("SE04_01.bin"), pattern_bytes(1000));
    write_file(io.file("answers"), "0\n" + std::to_string(LARGE_CUT) + "\n");
    RunSetup setup;
    setup.args = {"4"};
    setup.directory = work.path;
    const int input = open(io.file("answers").c_str(), O_RDONLY | O_CLOEXEC);
    const int output = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(input, 0);
    ASSERT_GE(output, 0);
    const pid_t child = start_program(setup, input, output, output);
    close(input);
    close(output);

    // The signal goes the moment the new file shows, in the middle of its writing.
    bool interrupted = false;
    int wait_status = 0;
    while (waitpid(child, &wait_status, WNOHANG) == 0) {
        if (temporary_file_in(work.path)) {
            ASSERT_EQ(0, kill(child, GetParam().signal_number));
            interrupted = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (interrupted) {
        ASSERT_EQ(child, waitpid(child, &wait_status, 0));
    }
    ASSERT_TRUE(interrupted) << "the cut ended before its new file was seen: " << exit_status(wait_status);
    EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == GetParam().signal_number)
        << exit_status(wait_status);
    EXPECT_EQ(EARLIER_CUT, read_file(work.file("out.wav")));
    EXPECT_EQ((std::vector<std::string>{"SE04_01.bin", "out.wav"}), directory_names(work.path));
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt,
                         testing::Values(InterruptCase{"Interrupt", SIGINT}, InterruptCase{"Terminate", SIGTERM},
                                         InterruptCase{"HangUp", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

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
