/*
 * Checks World's field passes on TestWorld grids: UpdateField's evaporation amount and its count
 * of marked cells, a fresh world settling under DoStep, and Diffuse's neighbour mean, damping and
 * rounding. Each test sets parameters.values, runs one pass and compares every cell's Mark with a
 * number worked out by hand or by a one-cell helper. Diffuse and SumNeighbourhood are both held to
 * wrappedNeighbourSum, so a pass that stops at the grid's edges fails.
 */
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const PanelSize kWidePanel { 404, 300 }; // 67 columns and 50 rows at cell size 6

// The evaporation amount e = Round(rate * 10) for each evaporation position 0..100: the upper
// end of each amount's range of positions. A rate on a half (0.05, 0.15, ...) goes to the even
// amount.
const int32_t kLastPositionOfAmount[] = { 5, 14, 25, 34, 45, 54, 65, 74, 85, 94, 100 };

// Walks the table until the position no longer passes an entry: position 15 passes 5 and 14 and
// stops at 25, giving 2, which is Round(1.5) to even. Positions stay within 0..100, so the index
// ends at most at 10, inside the 11 entries.
int32_t expectedAmount(int32_t position)
{
    int32_t amount = 0;
    while (position > kLastPositionOfAmount[amount])
        ++amount;
    return amount;
}

TEST(Evaporation, AmountIsTheRateTimesTenRoundedHalfToEven)
{
    TestWorld t;
    t.buildEmpty(6, 20);
    for (int32_t position = 0; position <= 100; ++position) {
        t.parameters.values.evaporationPercent = position;
        // Every position starts again from 20, since each pass lowers the marks; 20 lies above the
        // largest amount plus two (10 + 2 = 12), so every amount is subtracted in full.
        t.setAllMarks(20);
        ASSERT_TRUE(t.world.UpdateField().isOk());
        EXPECT_EQ(t.world.cell(3, 4).Mark, 20 - expectedAmount(position)) << "rate " << position;
    }
}

// One UpdateField run on a uniform grid: rate, threshold, diffusion switch, the mark every cell
// starts and must end with, and whether all cells or none are counted.
struct EvaporationCase {
    const char *name;
    int32_t evaporationPercent;
    int32_t visibility;
    bool diffuse;
    int32_t markBefore;
    int32_t markAfter;
    bool counted;
};
// The rows encode the rule: with amount e = Round(rate * 10), a mark above e + 2 is lowered by e,
// unless diffusion is on, and is counted if it ends above the visibility threshold. A mark at or
// below e + 2 is neither lowered nor counted. At rate 0.5 and threshold 50, 60 drops to 55 and
// counts, while 55 drops to 50, which is not above 50.
const EvaporationCase kEvaporationCases[] = {
    { "defaults_60_drops_and_counts", 50, 50, false, 60, 55, true },
    { "defaults_55_drops_to_threshold_uncounted", 50, 50, false, 55, 50, false },
    { "defaults_56_drops_above_threshold", 50, 50, false, 56, 51, true },
    { "e_plus_2_neither_drops_nor_counts", 50, 0, false, 7, 7, false },
    { "e_plus_3_drops_to_3_and_counts", 50, 0, false, 8, 3, true },
    { "no_evaporation_3_counts", 0, 0, false, 3, 3, true },
    { "no_evaporation_2_uncounted", 0, 0, false, 2, 2, false },
    { "rate_1_mark_12_stays", 100, 0, false, 12, 12, false },
    { "rate_1_mark_13_drops_to_3", 100, 0, false, 13, 3, true },
    { "diffusion_on_keeps_mark_and_counts", 50, 50, true, 60, 60, true },
    { "diffusion_on_e_plus_2_uncounted", 50, 0, true, 7, 7, false },
};
// Lets Google Test print the case's name in failure messages instead of the struct's bytes.
void PrintTo(const EvaporationCase &c, std::ostream *os)
{
    *os << c.name;
}
class EvaporationAndCount : public testing::TestWithParam<EvaporationCase> { };

TEST_P(EvaporationAndCount, LowersMarksAboveAmountPlusTwoAndCountsThoseAboveThreshold)
{
    const EvaporationCase &c = GetParam();
    TestWorld t;
    t.buildEmpty(6, c.markBefore);
    t.parameters.values.evaporationPercent = c.evaporationPercent;
    t.parameters.values.visibilityThreshold = c.visibility;
    t.parameters.values.diffuseOn = c.diffuse;
    ASSERT_TRUE(t.world.UpdateField().isOk());

    for (const TCell &cell : t.world.Cells)
        ASSERT_EQ(cell.Mark, c.markAfter);
    const auto expectedCount = c.counted ? int32_t(t.world.Cells.size()) : 0;
    EXPECT_EQ(t.world.lastMarkedCellCount(), expectedCount);
    ASSERT_FALSE(t.chart.items().empty());
    EXPECT_EQ(t.chart.items().back().y2, expectedCount) << "the count goes to the chart";
}
INSTANTIATE_TEST_SUITE_P(Cases, EvaporationAndCount, testing::ValuesIn(kEvaporationCases),
    [](const testing::TestParamInfo<EvaporationCase> &row) { return row.param.name; });

// Setup leaves marks of 10. At rate 0.5 the amount is 5, so step 1 lowers 10 to 5, which is not
// above threshold 50 and is not counted. Later steps leave 5 alone because it is not above 5 + 2,
// and with no agents nothing adds marks back.
TEST(Evaporation, FreshWorldWithDefaultsSettlesAtFive)
{
    TestWorld t;
    t.parameters.values.agentCount = 0;
    ASSERT_TRUE(t.world.Setup().isOk());
    for (int step = 1; step <= 3; ++step) {
        ASSERT_TRUE(t.world.DoStep().isOk());
        for (const TCell &cell : t.world.Cells)
            ASSERT_EQ(cell.Mark, 5) << "step " << step;
        EXPECT_EQ(t.world.lastMarkedCellCount(), 0);
    }
}

// At rate 0 the amount is 0, so the marks of 10 lie above 0 + 2, stay 10 and each counts above
// threshold 0.
TEST(Evaporation, FreshWorldWithoutEvaporationCountsEveryCellAtThresholdZero)
{
    TestWorld t;
    t.parameters.values.agentCount = 0;
    t.parameters.values.evaporationPercent = 0;
    t.parameters.values.visibilityThreshold = 0;
    ASSERT_TRUE(t.world.Setup().isOk());
    ASSERT_TRUE(t.world.DoStep().isOk());
    EXPECT_EQ(t.world.lastMarkedCellCount(), 67 * 67);
}

// Every mark different, so that a sum taken from a wrong cell shows.
void setVariedMarks(World &world)
{
    for (int32_t row = 0; row < world.GridRows; ++row) {
        for (int32_t column = 0; column < world.GridCols; ++column)
            world.cell(column, row).Mark = (column * 7 + row * 13) % 101 + 1;
    }
}

// Adding the grid's size before % keeps the left side non-negative, since C++ % keeps a negative
// sign: column 0 with dc = -1 gives (0 - 1 + 67) % 67 = 66, the last column.
int64_t wrappedNeighbourSum(const World &world, int32_t column, int32_t row)
{
    int64_t sum = 0;
    for (int32_t dr = -1; dr <= 1; ++dr) {
        for (int32_t dc = -1; dc <= 1; ++dc) {
            if (dc == 0 && dr == 0)
                continue;
            const int32_t c = (column + dc + world.GridCols) % world.GridCols;
            const int32_t r = (row + dr + world.GridRows) % world.GridRows;
            sum += world.cell(c, r).Mark;
        }
    }
    return sum;
}

TEST(NeighbourSums, AreTheEightNeighboursAcrossTheEdges)
{
    TestWorld t(1, kWidePanel);
    t.buildEmpty(6, 0);
    setVariedMarks(t.world);

    // Diffuse at rate 0 leaves each cell the rounded mean of its neighbours' sum, and
    // SumNeighbourhood, cell by cell, the sum itself: both must take the neighbours across the
    // edges.
    t.parameters.values.evaporationPercent = 0;
    // The marks are saved before Diffuse overwrites them and written back cell by cell, so
    // SumNeighbourhood below sums the same marks the expected sums came from; index i is row *
    // GridCols + column, the order these loops push in.
    std::vector<int32_t> marks;
    std::vector<int64_t> expectedSums;
    for (int32_t row = 0; row < t.world.GridRows; ++row) {
        for (int32_t column = 0; column < t.world.GridCols; ++column) {
            marks.push_back(t.world.cell(column, row).Mark);
            expectedSums.push_back(wrappedNeighbourSum(t.world, column, row));
        }
    }
    ASSERT_TRUE(t.world.Diffuse().isOk());
    for (size_t i = 0; i < marks.size(); ++i) {
        ASSERT_EQ(t.world.Cells[i].Mark, roundHalfEven(Extended(expectedSums[i]) / 8))
            << "Diffuse at cell " << i;
        t.world.Cells[i].Mark = marks[i];
    }

    for (int32_t row = 0; row < t.world.GridRows; ++row) {
        for (int32_t column = 0; column < t.world.GridCols; ++column) {
            t.world.SumNeighbourhood(column, row);
            ASSERT_EQ(t.world.neighbourSum(column, row),
                expectedSums[size_t(row) * size_t(t.world.GridCols) + size_t(column)])
                << "SumNeighbourhood at " << column << "," << row;
        }
    }
}

struct SpikeCase {
    const char *name;
    int32_t column, row;
};
// On 67 columns and 50 rows.
const SpikeCase kSpikeCases[] = {
    { "inside", 30, 20 },
    { "top_left_corner", 0, 0 },
    { "bottom_right_corner", 66, 49 },
    { "left_edge", 0, 20 },
    { "right_edge", 66, 20 },
    { "top_edge", 30, 0 },
    { "bottom_edge", 30, 49 },
};
void PrintTo(const SpikeCase &c, std::ostream *os)
{
    *os << c.name;
}
class DiffusionOfASpike : public testing::TestWithParam<SpikeCase> { };

TEST_P(DiffusionOfASpike, SpreadsToItsEightNeighboursAcrossTheEdges)
{
    // A 255 in a field of 3s at rate 0.5: the spike itself takes its neighbours' mean 3, halved
    // to 1.5 and rounded to 2; each neighbour the mean of 276 / 8 = 34.5 -> 34, halved to 17;
    // every other cell 3 * 0.5 = 1.5 -> 2.
    const SpikeCase &c = GetParam();
    TestWorld t(1, kWidePanel);
    t.buildEmpty(6, 3);
    t.parameters.values.evaporationPercent = 50;
    t.world.cell(c.column, c.row).Mark = 255;
    ASSERT_TRUE(t.world.Diffuse().isOk());

    for (int32_t row = 0; row < t.world.GridRows; ++row) {
        for (int32_t column = 0; column < t.world.GridCols; ++column) {
            // Folds the offset from the spike into -1..65, so a cell one step across an edge still
            // comes out as -1 or 1: with the spike in column 0, column 66 gives (66 + 68) % 67 - 1
            // = -1. The 67 and 50 are the wide panel's columns and rows.
            const int32_t dc = (column - c.column + 67 + 1) % 67 - 1;
            const int32_t dr = (row - c.row + 50 + 1) % 50 - 1;
            const bool neighbour = dc >= -1 && dc <= 1 && dr >= -1 && dr <= 1 && (dc || dr);
            ASSERT_EQ(t.world.cell(column, row).Mark, neighbour ? 17 : 2) << column << "," << row;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, DiffusionOfASpike, testing::ValuesIn(kSpikeCases),
    [](const testing::TestParamInfo<SpikeCase> &row) { return row.param.name; });

struct DampingCase {
    const char *name;
    int32_t evaporationPercent;
    int32_t uniformMark; // so that every cell's mean is this mark
    int32_t expected;
};
const DampingCase kDampingCases[] = {
    // k = 1 - rate is held as a double and the product formed in extended precision: the
    // double nearest 0.9 lies above it and the one nearest 0.7 below, which decides these ties.
    { "rate_0_1_mean_5_stays_5", 10, 5, 5 },
    { "rate_0_3_mean_5_gives_3", 30, 5, 3 },
    { "rate_0_5_mean_5_gives_2", 50, 5, 2 },
    { "rate_0_1_large_mean", 10, 4105, 3695 },
    { "rate_0_3_large_mean", 30, 4105, 2873 },
    { "rate_0_5_large_mean_half_to_even", 50, 5001, 2500 },
    { "rate_0_only_averages", 0, 77, 77 },
    { "rate_1_floors_at_1", 100, 200, 1 },
};
void PrintTo(const DampingCase &c, std::ostream *os)
{
    *os << c.name;
}
class DiffusionDamping : public testing::TestWithParam<DampingCase> { };

// A uniform field makes every neighbour mean equal to the mark, so each cell becomes Round(mark *
// k). At rate 0.3, 4105 * 0.7 = 2873.5 comes out just below the half and gives 2873. At rate 0.5,
// 5001 * 0.5 = 2500.5 is exact and goes to the even 2500, and at rate 1 the product 0 is kept at
// 1.
TEST_P(DiffusionDamping, RoundsTheDampedMeanHalfToEven)
{
    const DampingCase &c = GetParam();
    TestWorld t;
    t.buildEmpty(6, c.uniformMark);
    t.parameters.values.evaporationPercent = c.evaporationPercent;
    ASSERT_TRUE(t.world.Diffuse().isOk());
    for (const TCell &cell : t.world.Cells)
        ASSERT_EQ(cell.Mark, c.expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, DiffusionDamping, testing::ValuesIn(kDampingCases),
    [](const testing::TestParamInfo<DampingCase> &row) { return row.param.name; });

struct MeanCase {
    const char *name;
    int32_t neighbourSum;
    int32_t expected;
};
const MeanCase kMeanCases[] = {
    { "sum_12_gives_2", 12, 2 },
    { "sum_20_gives_2", 20, 2 },
    { "sum_28_gives_4", 28, 4 },
    { "sum_7_gives_1", 7, 1 },
};
void PrintTo(const MeanCase &c, std::ostream *os)
{
    *os << c.name;
}
class DiffusionMean : public testing::TestWithParam<MeanCase> { };

TEST_P(DiffusionMean, RoundsTheExactMeanOfTheNeighboursHalfToEven)
{
    // All marks 0 but one neighbour of (10, 10), which carries the whole sum; the cell's own
    // mark takes no part. Rate 0 leaves the mean undamped.
    const MeanCase &c = GetParam();
    TestWorld t;
    t.buildEmpty(6, 0);
    t.parameters.values.evaporationPercent = 0;
    // The 1000 on (10, 10) would show if the cell's own mark were summed; (11, 9) is its diagonal
    // neighbour. So the result is the sum over 8 rounded half to even: 12 / 8 = 1.5 gives 2, 20 /
    // 8 = 2.5 gives 2, 28 / 8 = 3.5 gives 4 and 7 / 8 = 0.875 gives 1.
    t.world.cell(10, 10).Mark = 1000;
    t.world.cell(11, 9).Mark = c.neighbourSum;
    ASSERT_TRUE(t.world.Diffuse().isOk());
    EXPECT_EQ(t.world.cell(10, 10).Mark, c.expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, DiffusionMean, testing::ValuesIn(kMeanCases),
    [](const testing::TestParamInfo<MeanCase> &row) { return row.param.name; });

} // namespace
