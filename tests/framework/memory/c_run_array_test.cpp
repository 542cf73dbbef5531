/*
 * Checks an array that stores equal neighbouring values as runs of a count and a value. Callers
 * use one-based positions of single values, while the runs themselves are read from 0. Edits split
 * and join runs so that no two adjoining runs hold the same value, and the sum queries work over
 * the same runs. Two families of notices come out: "ARR" texts name a changed entry in the list of
 * runs, "RUN" texts concern the values.
 */
#include "framework/memory/c_run_array.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors/c_exception.h"
#include "framework/support/notice_recorder.h"

namespace pelrano {
namespace {

using test::NoticeRecorder;
using Texts = std::vector<std::string>;
using Runs = std::vector<std::pair<int, int>>;

// Shows the stored form as pairs of count and value, so a missing merge is visible even when the
// values read back correctly.
Runs runsOf(const CRunArray& array)
{
    Runs out;
    for (std::int32_t r = 0; r < array.runCount(); ++r)
        out.emplace_back(array.runs()[r].count, array.runs()[r].value);
    return out;
}

std::vector<int> valuesOf(const CRunArray& array)
{
    std::vector<int> out;
    for (std::int32_t p = 1; p <= array.GetNumItems(); ++p)
        out.push_back(array.GetValue(p));
    return out;
}

TEST(CRunArray, SettingAValueSplitsARunAndSettingItBackMergesIt)
{
    CRunArray array(4);
    NoticeRecorder recorder(&array);
    array.InsertValues(1, 10, 3);
    EXPECT_EQ(runsOf(array), (Runs{{3, 10}}));
    EXPECT_EQ(array.GetNumItems(), 3);
    array.SetValue(2, 20);
    EXPECT_EQ(runsOf(array), (Runs{{1, 10}, {1, 20}, {1, 10}}));
    array.SetValue(2, 10);
    EXPECT_EQ(runsOf(array), (Runs{{3, 10}}));
    array.SetValue(2, 10); // same value: only the notice
    // RUN0 carries the new total of values and RUN1 the position that was set. The split adds two
    // runs, reported at 1 and 3; the merge deletes two, both at index 2 because the second has
    // moved down by then.
    EXPECT_EQ(recorder.texts(), (Texts{"ARR0 1", "RUN0 3", "ARR0 1", "ARR0 3", "RUN1 2", "ARR1 2", "ARR1 2",
                                       "RUN1 2", "RUN1 2"}));
}

// The position counts values, not runs: with runs of 2, 3 and 1, position 3 is the first 7 and
// position 6 the 9.
struct SetCase {
    std::int32_t position;
    std::int32_t value;
    Runs expected;
};

class CRunArraySetValue : public ::testing::TestWithParam<SetCase> {};

// Starting from 5 5 | 7 7 7 | 9.
TEST_P(CRunArraySetValue, KeepsNeighbouringRunsDistinct)
{
    const SetCase& c = GetParam();
    CRunArray array(4);
    array.InsertValues(1, 5, 2);
    array.InsertValues(3, 7, 3);
    array.InsertValues(6, 9, 1);
    ASSERT_EQ(runsOf(array), (Runs{{2, 5}, {3, 7}, {1, 9}}));
    // Setting position 3 to 5 shortens the run of sevens to 2 and lengthens the fives to 3.
    // Setting position 6 to 7 removes the last run and makes the sevens 4. The total stays at 6
    // throughout.
    array.SetValue(c.position, c.value);
    EXPECT_EQ(runsOf(array), c.expected);
    EXPECT_EQ(array.GetNumItems(), 6);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CRunArraySetValue,
    ::testing::Values(SetCase{3, 5, {{3, 5}, {2, 7}, {1, 9}}},                 // joins the previous run
                      SetCase{5, 9, {{2, 5}, {2, 7}, {2, 9}}},                 // joins the next run
                      SetCase{6, 7, {{2, 5}, {4, 7}}},                         // a run of one merges away
                      SetCase{6, 1, {{2, 5}, {3, 7}, {1, 1}}},                 // a run of one is replaced
                      SetCase{4, 1, {{2, 5}, {1, 7}, {1, 1}, {1, 7}, {1, 9}}}, // split in the middle
                      SetCase{1, 1, {{1, 1}, {1, 5}, {3, 7}, {1, 9}}}),        // split at a run's start
    [](const ::testing::TestParamInfo<SetCase>& info) {
        return "At" + std::to_string(info.param.position) + "To" + std::to_string(info.param.value);
    });

TEST(CRunArray, InsertingAndDeletingValues)
{
    CRunArray array(4);
    NoticeRecorder recorder(&array);
    // Position 0 appends here, whereas the item array raises kBadIndex for an insertion at 0.
    array.InsertValues(0, 10, 2);  // outside: appends
    array.InsertValues(99, 10, 1); // appends, extending the last run of the same value
    EXPECT_EQ(runsOf(array), (Runs{{3, 10}}));
    // Splits the run of three tens into one and two around the new values.
    array.InsertValues(2, 20, 2); // inside: before position 2
    EXPECT_EQ(valuesOf(array), (std::vector<int>{10, 20, 20, 10, 10}));
    array.InsertValues(1, 30, 0); // nothing
    EXPECT_EQ(array.GetNumItems(), 5);
    array.DeleteValue(2);
    // Empties the run of twenties; the runs of one and two tens must then become a single run of
    // three.
    array.DeleteValue(2); // the 20s are gone: the 10s on either side join
    EXPECT_EQ(runsOf(array), (Runs{{3, 10}}));
    array.DeleteAllValues();
    EXPECT_EQ(array.GetNumItems(), 0);
    EXPECT_EQ(array.runCount(), 0);
    const Texts texts = recorder.texts();
    EXPECT_EQ(texts.back(), "RUN0 0");
    // Searched for rather than compared as a whole list, so the test doesn't depend on how many
    // run entries were touched on the way. The 5 is the total after two values joined the first
    // three.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "RUN0 5"), texts.end());
}

TEST(CRunArray, PositionsOutsideTheValuesNameNothing)
{
    CRunArray array(4);
    array.InsertValues(1, 10, 3);
    std::int32_t run = 0;
    std::int32_t start = 0;
    // Just outside the valid positions 1 to 3 on either side.
    for (const std::int32_t position : {0, 4}) {
        // The lookup reports a miss through -1 in both outputs and doesn't raise, unlike the three
        // calls below.
        array.FindRun(position, &run, &start);
        EXPECT_EQ(run, -1);
        EXPECT_EQ(start, -1);
        for (const auto& call : std::vector<std::function<void()>>{[&] { array.GetValue(position); },
                                                                   [&] { array.SetValue(position, 1); },
                                                                   [&] { array.DeleteValue(position); }}) {
            try {
                call();
                ADD_FAILURE() << "no failure raised at " << position;
            } catch (const CException& e) {
                EXPECT_EQ(e.code, kBadIndex);
            }
        }
    }
    EXPECT_EQ(runsOf(array), (Runs{{3, 10}}));
    array.FindRun(3, &run, &start);
    // The run is numbered from 0, but its start is a one-based position.
    EXPECT_EQ(run, 0);
    EXPECT_EQ(start, 1);
}

// Bounds are inclusive and are cut to the positions that exist: 0 to 99 becomes 1 to 6, with the
// sum 30 + 1 + 10 = 41. A range that is reversed, or lies wholly past the end, sums to 0.
struct SumCase {
    std::int32_t from;
    std::int32_t to;
    std::int64_t sum;
};

class CRunArraySumRange : public ::testing::TestWithParam<SumCase> {};

// Positions: 10 10 10 | 1 | 5 5  (run starts 1, 4, 5).
TEST_P(CRunArraySumRange, SumsTheValuesInTheClampedRange)
{
    CRunArray array(4);
    array.InsertValues(1, 10, 3);
    array.InsertValues(4, 1, 1);
    array.InsertValues(5, 5, 2);
    EXPECT_EQ(array.SumRange(GetParam().from, GetParam().to), GetParam().sum);
}

// The range 2 to 5 takes part of the first run, all of the second and part of the third: 20 + 1 +
// 5 = 26.
INSTANTIATE_TEST_SUITE_P(Ranges, CRunArraySumRange,
                         ::testing::Values(SumCase{0, 99, 41}, SumCase{1, 3, 30}, SumCase{3, 2, 0},
                                           SumCase{2, 2, 10}, SumCase{2, 5, 26}, SumCase{3, 6, 21},
                                           SumCase{4, 4, 1}, SumCase{7, 9, 0}),
                         [](const ::testing::TestParamInfo<SumCase>& info) {
                             return "From" + std::to_string(info.param.from) + "To" +
                                    std::to_string(info.param.to);
                         });

// The answer is the first position at which the running total reaches the target, or -1 if the
// whole sum is smaller. With five tens the totals are 10, 20, 30, 40, 50: target 20 is met exactly
// at 2, 21 to 30 belong to 3, and 51 is out of reach.
struct PositionCase {
    std::int64_t target;
    std::int32_t position;
};

class CRunArrayFindPosition : public ::testing::TestWithParam<PositionCase> {};

TEST_P(CRunArrayFindPosition, FindsThePositionWhoseExtentHoldsTheSum)
{
    CRunArray array(4);
    array.InsertValues(1, 10, 5);
    EXPECT_EQ(array.FindPositionForSum(GetParam().target), GetParam().position);
}

INSTANTIATE_TEST_SUITE_P(Targets, CRunArrayFindPosition,
                         ::testing::Values(PositionCase{25, 3}, PositionCase{20, 2}, PositionCase{50, 5},
                                           PositionCase{51, -1}, PositionCase{1, 1}, PositionCase{10, 1},
                                           PositionCase{11, 2}),
                         [](const ::testing::TestParamInfo<PositionCase>& info) {
                             return "Target" + std::to_string(info.param.target);
                         });

TEST(CRunArray, FindPositionForSumAcrossRunsAndZeroValues)
{
    CRunArray array(4);
    array.InsertValues(1, 10, 2); // extents 10 20
    array.InsertValues(3, 4, 2);  // 24 28
    // The first run ends at 20, so one more is already in the second run, whose first value
    // reaches 24.
    EXPECT_EQ(array.FindPositionForSum(21), 3);
    EXPECT_EQ(array.FindPositionForSum(28), 4);
    EXPECT_EQ(array.FindPositionForSum(29), -1);
    CRunArray zeros(4);
    zeros.InsertValues(1, 0, 3);
    // With zero values the total is 0 from the first position on, so target 0 is met at 1 and
    // target 1 nowhere. A search that divided by the run's value would fail on this run.
    EXPECT_EQ(zeros.FindPositionForSum(0), 1);
    EXPECT_EQ(zeros.FindPositionForSum(1), -1);
}

} // namespace
} // namespace pelrano
