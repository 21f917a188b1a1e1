// Every failure prints its text, ends with status 1 and leaves the user's files as they were.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/expected_texts.h"
#include "tests/plomwave_run.h"

namespace {

using namespace expected;

// Console text of a custom-only run for row 4 that answered 0 and 22050.
const std::string ASKED = start_prompt("205078") + length_prompt("205078") + time_report("0.000000", "2.000000");

// Sets up a run that would succeed: 22050 bytes from position 0 fit in the 30000 of the source.
// Each test spoils one condition, then checks the result against the earlier out.wav and the
// folder's contents.
class Failure : public testing::Test {
  protected:
    void SetUp() override {
        write_file(work.file("out.wav"), EARLIER_CUT);
        write_file(work.file("SE04_01.bin"), pattern_bytes(30000));
        // With no folder argument the source is looked for in the working directory, so reading()
        // shows its bare name.
        setup.args = {"4"};
        setup.input = "0\n22050\n";
        setup.directory = work.path;
    }

    // Comparing the whole listing also catches a temporary file left behind, which the contents of
    // out.wav alone would not show.
    void expect_earlier_cut_kept() {
        EXPECT_EQ(EARLIER_CUT, read_file(work.file("out.wav")));
        EXPECT_EQ((std::vector<std::string>{"SE04_01.bin", "out.wav"}), directory_names(work.path));
    }

    TemporaryDirectory work;
    RunSetup setup;
};

TEST_F(Failure, MissingSourceShowsPathTriedThenNotFound) {
    ASSERT_EQ(0, unlink(work.file("SE04_01.bin").c_str()));
    const RunResult run = run_program(setup);
    EXPECT_EQ(to_cp932(ASKED + reading("SE04_01.bin") + NOT_FOUND), run.output);
    EXPECT_EQ(1, run.status);
    // Checked by hand because the helper expects the source to be in the listing too.
    EXPECT_EQ(EARLIER_CUT, read_file(work.file("out.wav")));
    EXPECT_EQ((std::vector<std::string>{"out.wav"}), directory_names(work.path));
}

// A directory where the source should be holds no sound: it is not the file looked for.
TEST_F(Failure, SourceThatIsADirectoryIsNotFound) {
    ASSERT_EQ(0, unlink(work.file("SE04_01.bin").c_str()));
    // On POSIX systems a directory can be opened for reading, so a successful open alone does not
    // prove that there is a source file.
    ASSERT_EQ(0, mkdir(work.file("SE04_01.bin").c_str(), 0755));
    const RunResult run = run_program(setup);
    EXPECT_EQ(to_cp932(ASKED + reading("SE04_01.bin") + NOT_FOUND), run.output);
    EXPECT_EQ(1, run.status);
    expect_earlier_cut_kept();
}

TEST_F(Failure, OutputThatIsADirectoryIsAWriteError) {
    ASSERT_EQ(0, unlink(work.file("out.wav").c_str()));
    ASSERT_EQ(0, mkdir(work.file("out.wav").c_str(), 0755));
    const RunResult run = run_program(setup);
    // WRITING is expected before the error, so this failure shows up only once output has begun,
    // unlike in the tests where no file can be created.
    EXPECT_EQ(to_cp932(ASKED + reading("SE04_01.bin") + WRITING + WRITE_ERROR), run.output);
    EXPECT_EQ(1, run.status);
    struct stat info {};
    ASSERT_EQ(0, stat(work.file("out.wav").c_str(), &info));
    // The directory must survive as a directory, neither removed nor replaced by the cut.
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ((std::vector<std::string>{"SE04_01.bin", "out.wav"}), directory_names(work.path));
}

// A write that fails part way: the header fits under the file-size limit, the samples do not.
// SIGXFSZ, which the limit sends, is ignored by the caller or left at its default action.
struct PartWayCase {
    const char* name;
    // An ignored signal stays ignored in the program started, and the write then fails with an
    // error. At its default action the signal would end the process, so the program must handle
    // that itself to print its text and return 1.
    bool size_signal_ignored;
};

void PrintTo(const PartWayCase& part_way, std::ostream* out) { *out << part_way.name; }

// Takes WithParamInterface rather than TestWithParam because Failure already derives from
// testing::Test.
class WriteFailingPartWay : public Failure, public testing::WithParamInterface<PartWayCase> {};

TEST_P(WriteFailingPartWay, KeepsEarlierFile) {
    if (!GetParam().size_signal_ignored && testing_windows()) {
        GTEST_SKIP() << "Windows has no SIGXFSZ, and Wine itself ends by it";
    }
    // The 44-byte header leaves room for 956 of the 22050 samples.
    setup.file_size = 1000;
    setup.file_size_signal_ignored = GetParam().size_signal_ignored;
    const RunResult run = run_program(setup);
    EXPECT_EQ(to_cp932(ASKED + reading("SE04_01.bin") + WRITING + WRITE_ERROR), run.output);
    EXPECT_EQ(1, run.status);
    expect_earlier_cut_kept();
}

INSTANTIATE_TEST_SUITE_P(SizeSignal, WriteFailingPartWay,
                         testing::Values(PartWayCase{"Ignored", true}, PartWayCase{"AtItsDefaultAction", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Failure, DirectoryWhereNothingCanBeCreatedIsAWriteError) {
    if (testing_windows()) GTEST_SKIP() << "Windows does not let a working directory be removed";
    TemporaryDirectory gone;
    // The source is named by its full folder, so it can still be read although the working
    // directory is gone.
    setup.args = {work.path + "/", "4"};
    setup.directory = gone.path;
    setup.remove_directory_first = true;
    const RunResult run = run_program(setup);
    EXPECT_EQ(to_cp932(ASKED + reading(work.path + "/SE04_01.bin") + WRITE_ERROR), run.output);
    EXPECT_EQ(1, run.status);
    expect_earlier_cut_kept();
}

TEST_F(Failure, ReadOnlyDirectoryIsAWriteError) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
    // The mode of a directory governs creating and renaming entries, not writing into an existing
    // file. Expecting an error here therefore rules out overwriting out.wav in place.
    ASSERT_EQ(0, chmod(work.path.c_str(), 0555));
    const RunResult run = run_program(setup);
    // Restored before the checks, so that a failing one does not leave the folder locked.
    ASSERT_EQ(0, chmod(work.path.c_str(), 0755));
    EXPECT_EQ(to_cp932(ASKED + reading("SE04_01.bin") + WRITE_ERROR), run.output);
    EXPECT_EQ(1, run.status);
    expect_earlier_cut_kept();
}

TEST_F(Failure, ConsoleThatTakesNoOutputEndsWithStatusOneAfterACompleteCut) {
    // Each write to /dev/full fails for lack of space, so no text can be compared; only the status
    // tells of the failure.
    setup.console_device = "/dev/full";
    const RunResult run = run_program(setup);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(44u + 22050u, read_file(work.file("out.wav")).size());
    EXPECT_EQ((std::vector<std::string>{"SE04_01.bin", "out.wav"}), directory_names(work.path));
}

TEST_F(Failure, NoMemoryForBufferEndsBeforeReading) {
    if (PROGRAMS_HAVE_ADDRESS_SANITIZER)
        GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
    if (testing_windows()) GTEST_SKIP() << "Wine needs more address space than the limit leaves";
    setup.use_wrapper = false;
    // The largest signed 32-bit value: 2147483647 / 11025 = 194783.097234 seconds, as the report
    // below shows. It is far above the bound in the prompt, yet the run goes on to ask for the
    // memory.
    setup.input = "0\n2147483647\n";
    setup.address_space = rlim_t{256} << 20;  // far below the 8 GiB the buffer needs
    const RunResult run = run_program(setup);
    // No reading() in the expected text: the buffer is requested before the source is announced.
    EXPECT_EQ(to_cp932(start_prompt("205078") + length_prompt("205078") + time_report("0.000000", "194783.097234") +
                       OUT_OF_MEMORY),
              run.output);
    EXPECT_EQ(1, run.status);
    expect_earlier_cut_kept();
}

}  // namespace
