// The dialogue end to end: arguments and answers in, exact console bytes and exit status
// out, once for a Shift-JIS console and once for a UTF-8 one.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/expected_texts.h"
#include "tests/plomwave_run.h"

namespace {

using namespace expected;

// A prefix longer than 20 characters, naming a directory that holds the sources too.
const std::string LONG_PREFIX = "a-source-directory-with-a-long-name/";

// What a run prints up to its mode question when no usable index came as an argument. Cases with
// an index start at the start prompt instead, and cases that repeat the menu spell out its parts,
// since the repeats fall before the mode question.
const std::string INTRO = BANNER + MENU + MODE_QUESTION;

// One run of the program and all that is expected of it. The table fills the fields by position,
// so a change in their order must be made in each row too.
struct DialogueCase {
    const char* name;
    // Without the program's name; empty for a run with no arguments.
    std::vector<std::string> args;
    // All that the run can read: the input ends where the string does, which the InputEnds cases
    // rely on.
    std::string input;
    std::string console;  // UTF-8
    // 1 where a source is not found, an index argument is out of range or the input ends early; an
    // answer that is merely asked again still leads to 0.
    int status;
    bool writes_output;
};

// Must stay below INTRO and LONG_PREFIX, which are initialised in order of definition. The length
// offered is the start's bound less the start given: 205078 - 4410 = 200668, and for -2147483648
// it is 2147688726, more than a signed 32-bit number holds. Times are samples over 11025: 4410
// gives 0.400000. In "12abc" the 12 is taken as the start, leaving 205066, and "abc" is then
// refused as the length before +5 is read.
const std::vector<DialogueCase> DIALOGUE_CASES = {
    {"StandardModeForRow0", {}, "0\n0\n", INTRO + STANDARD_NOTE + reading("SE00_01.bin") + WRITTEN, 0, true},
    {"CustomModeExplainsThenOffersRowLength", {}, "3\n1\n0\n10\n",
     INTRO + EXPLANATION + start_prompt("205906") + length_prompt("205906") + time_report("0.000000", "0.000907") +
         reading("SE03_01.bin") + WRITTEN,
     0, true},
    {"AnswersOnOneLine", {}, "4 1 4410 22050",
     INTRO + EXPLANATION + start_prompt("205078") + length_prompt("200668") + time_report("0.400000", "2.000000") +
         reading("SE04_01.bin") + WRITTEN,
     0, true},
    {"ModeAnswerTwoIsStandard", {}, "5\n2\n", INTRO + STANDARD_NOTE + reading("SE05_01.bin") + WRITTEN, 0, true},
    {"ModeAnswerMinusOneIsStandard", {}, "6\n-1\n", INTRO + STANDARD_NOTE + reading("SE06_01.bin") + WRITTEN, 0, true},
    {"DigitArgumentIsCustomOnlyMode", {"4"}, "5078\n0\n",
     start_prompt("205078") + length_prompt("200000") + time_report("0.460590", "0.000000") + reading("SE04_01.bin") +
         WRITTEN,
     0, true},
    {"OnlyFirstCharacterOfIndexCounts", {"42"}, "0\n1\n",
     start_prompt("205078") + length_prompt("205078") + time_report("0.000000", "0.000091") + reading("SE04_01.bin") +
         WRITTEN,
     0, true},
    {"PrefixAndIndex", {"c:\\", "4"}, "0\n0\n",
     start_prompt("205078") + length_prompt("205078") + time_report("0.000000", "0.000000") +
         reading("c:\\SE04_01.bin") + NOT_FOUND,
     1, false},
    {"PrefixArgumentIsInteractive", {"f:\\"}, "0\n0\n",
     INTRO + STANDARD_NOTE + reading("f:\\SE00_01.bin") + NOT_FOUND, 1, false},
    {"PrefixIsFirstTokenWithNoSeparatorAdded", {"  d:\\cd  more"}, "1\n0\n",
     INTRO + STANDARD_NOTE + reading("d:\\cdSE01_01.bin") + NOT_FOUND, 1, false},
    {"LongPrefixIsUsedWhole", {LONG_PREFIX, "2"}, "0\n5\n",
     start_prompt("207138") + length_prompt("207138") + time_report("0.000000", "0.000454") +
         reading(LONG_PREFIX + "SE02_01.bin") + WRITTEN,
     0, true},
    {"ThreeArgumentsActLikeNone", {"c:\\", "4", "x"}, "7\n0\n",
     INTRO + STANDARD_NOTE + reading("SE07_01.bin") + WRITTEN, 0, true},
    {"StartBeyondDataOffersNegativeBound", {"4"}, "300000\n0\n",
     start_prompt("205078") + length_prompt("-94922") + time_report("27.210884", "0.000000") +
         reading("SE04_01.bin") + WRITTEN,
     0, true},
    {"MostNegativeStartKeepsBoundRight", {"4"}, "-2147483648\n1\n",
     start_prompt("205078") + length_prompt("2147688726") + time_report("-194783.097324", "0.000091") +
         reading("SE04_01.bin") + WRITTEN,
     0, true},
    {"MenuAnswerOutsideRosterAsksAgain", {}, "8\n-1\n0\n0\n",
     BANNER + MENU + INDEX_RANGE + MENU + INDEX_RANGE + MENU + MODE_QUESTION + STANDARD_NOTE +
         reading("SE00_01.bin") + WRITTEN,
     0, true},
    {"DigitArgumentOutsideRoster", {"9"}, "0\n0\n", INDEX_RANGE, 1, false},
    {"IndexArgumentOutsideRoster", {"c:\\", "8"}, "0\n0\n", INDEX_RANGE, 1, false},
    {"EmptyIndexArgument", {"c:\\", ""}, "0\n0\n", INDEX_RANGE, 1, false},
    {"WordIsNotANumber", {}, "abc def\n0\n0\n",
     BANNER + MENU + NOT_A_NUMBER + MENU + MODE_QUESTION + STANDARD_NOTE + reading("SE00_01.bin") + WRITTEN, 0,
     true},
    {"ValueBeyond32BitsIsNotANumber", {"4"}, "99999999999\n0\n0\n",
     start_prompt("205078") + NOT_A_NUMBER + start_prompt("205078") + length_prompt("205078") +
         time_report("0.000000", "0.000000") + reading("SE04_01.bin") + WRITTEN,
     0, true},
    {"OnePastTheLargestIsNotANumber", {"4"}, "2147483648\n-2147483649\n2147483647\n0\n",
     start_prompt("205078") + NOT_A_NUMBER + start_prompt("205078") + NOT_A_NUMBER + start_prompt("205078") +
         length_prompt("-2147278569") + time_report("194783.097234", "0.000000") + reading("SE04_01.bin") + WRITTEN,
     0, true},
    {"WordAfterDigitsIsLeftForNextAnswer", {"4"}, "12abc\n+5\n",
     start_prompt("205078") + length_prompt("205066") + NOT_A_NUMBER + length_prompt("205066") +
         time_report("0.001088", "0.000454") + reading("SE04_01.bin") + WRITTEN,
     0, true},
    {"NegativeLengthAsksAgain", {"4"}, "0\n-5\n3\n",
     start_prompt("205078") + length_prompt("205078") + NEGATIVE_LENGTH + length_prompt("205078") +
         time_report("0.000000", "0.000272") + reading("SE04_01.bin") + WRITTEN,
     0, true},
    {"InputEndsAtMenu", {}, "", BANNER + MENU + NO_INPUT, 1, false},
    {"InputEndsAfterSign", {"4"}, "0\n-", start_prompt("205078") + length_prompt("205078") + NO_INPUT, 1, false},
    {"InputEndsAfterWord", {}, "0\nabc", INTRO + NOT_A_NUMBER + MODE_QUESTION + NO_INPUT, 1, false},
};

// Found by argument-dependent lookup, so it must stay in the namespace of DialogueCase; a failure
// then shows the case's name instead of the struct's bytes.
void PrintTo(const DialogueCase& dialogue, std::ostream* out) { *out << dialogue.name; }

class Dialogue : public testing::TestWithParam<std::tuple<DialogueCase, Console>> {};

TEST_P(Dialogue, PrintsExactlyAndEndsWithStatus) {
    const auto& [dialogue, console] = GetParam();
    TemporaryDirectory work;
    // The directory must exist before the sources are written into it, and without it the rest
    // would fail for the wrong reason, so the test stops here.
    ASSERT_EQ(0, mkdir(work.file(LONG_PREFIX).c_str(), 0755));
    // Rows 0 to 7 are the ones the menu accepts. With each source present in both places, only the
    // prefixes naming no such directory can lead to NOT_FOUND.
    for (int row = 0; row < 8; ++row) {
        const std::string name = "SE0" + std::to_string(row) + "_01.bin";
        // The 64 bytes are far fewer than the bounds in the prompts, so the expected numbers do
        // not follow the file's size.
        write_file(work.file(name), pattern_bytes(64));
        write_file(work.file(LONG_PREFIX + name), pattern_bytes(64));
    }
    RunSetup setup;
    setup.args = dialogue.args;
    setup.input = dialogue.input;
    setup.console = console;
    // Names without a directory, such as SE00_01.bin and out.wav, are looked for here.
    setup.directory = work.path;
    const RunResult run = run_program(setup);
    // The table's UTF-8 text is converted for the same console the run was given, then compared
    // whole, so a missing or additional prompt fails too.
    EXPECT_EQ(console_bytes(dialogue.console, console), run.output);
    // Holds for failing runs as well: their messages belong to the console text above.
    EXPECT_EQ("", run.errors);
    EXPECT_EQ(dialogue.status, run.status);
    // Checked both ways: a run that fails must leave no out.wav behind.
    EXPECT_EQ(dialogue.writes_output, file_exists(work.file("out.wav")));
}

INSTANTIATE_TEST_SUITE_P(Cases, Dialogue,
                         testing::Combine(testing::ValuesIn(DIALOGUE_CASES),
                                          testing::Values(Console::shift_jis, Console::utf8)),
                         [](const auto& info) {
                             // The suffix keeps the two runs of a case apart, as test names must
                             // be unique; they may hold only letters, digits and underscores.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Console::shift_jis ? "_ShiftJis" : "_Utf8");
                         });

// The Shift-JIS bytes of a short text, as iconv gives them, written out by hand once:
// a guard against a converter that is wrong in the same way as the tool.
TEST(ShiftJisReference, IconvGivesCodePage932Bytes) {
    EXPECT_EQ(std::string("\x8a\xae\x97\xb9", 4), to_cp932("完了"));
    // The four ASCII characters keep one byte each, the backslash included, and the kana takes
    // two: six in all.
    EXPECT_EQ(std::string("c:\\ \x82\xcc", 6), to_cp932("c:\\ の"));
}

}  // namespace
