// Padding that would reach past the middle of a pause stops there: the two clips meet at the
// pause's middle sample, exactly, whether its edges are odd or even.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/clips_table.h"
#include "tests/plomwave_run.h"

namespace {

struct MiddleCase {
    const char* name;
    size_t first_start;   // the first line's first sample; it lasts 4400 samples
    size_t second_start;  // the second line's
    uint64_t middle;      // where the first clip ends and the second begins
};

void PrintTo(const MiddleCase& middle, std::ostream* out) { *out << middle.name; }

class PaddingMeets : public testing::TestWithParam<MiddleCase> {};

TEST_P(PaddingMeets, AtThePausesMiddle) {
    const MiddleCase& middle = GetParam();
    TemporaryDirectory work;
    write_file(work.file("two.bin"),
               burst_source(33075, {{middle.first_start, 4400, 64}, {middle.second_start, 4400, 64}}));
    const RunResult run = run_plomclips(work, {"--padding", "1", "two.bin"});
    ASSERT_EQ(0, run.status) << run.errors;
    const std::vector<TableRow> rows = table_rows(run.output);
    ASSERT_EQ(2u, rows.size()) << run.output;
    EXPECT_EQ(0u, rows[0].start);
    EXPECT_EQ(middle.middle, rows[0].length);
    EXPECT_EQ(middle.middle, rows[1].start);
    EXPECT_EQ(33075 - middle.middle, rows[1].length);
}

// A line of 4400 samples from an odd start ends at an odd sample too (its end is one past).
INSTANTIATE_TEST_SUITE_P(Edges, PaddingMeets,
                         testing::Values(MiddleCase{"BothOdd", 5501, 20001, (9901 + 20001) / 2},
                                         MiddleCase{"BothEven", 5500, 20000, (9900 + 20000) / 2},
                                         MiddleCase{"OddAndEven", 5501, 20000, (9901 + 20000) / 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
