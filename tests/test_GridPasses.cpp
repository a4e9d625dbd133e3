// The passes over the whole grid against their rules written out cell by cell: the field pass
// (evaporate, count, redraw) and the diffusion, each on one thread and shared between threads.
// The fast versions take shortcuts by the range of the marks (a table of damped means, sums in
// 32 bits, a row of 1s), so the marks here are chosen to sit on either side of every shortcut.
#include "StateDifference.h"
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <thread>
#include <tuple>
#include <vector>

namespace {

constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();
constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
// Within this bound of 0 every sum of nine marks fits 32 bits.
constexpr int32_t kNarrowLimit = kLargest / 9;

int32_t evaporationAmount(FixedParameters &parameters)
{
    return static_cast<int32_t>(roundHalfEven(parameters.evaporationRate().value() * 10));
}

// The field pass written out: row by row, evaporate and count, then TCell::Draw.
int32_t literalFieldPass(
    World &world, Canvas &canvas, int32_t evaporation, bool diffuseOn, int32_t threshold)
{
    int32_t count = 0;
    for (TCell cell : world.Cells) {
        if (cell.Mark > evaporation + 2) {
            if (!diffuseOn)
                cell.Mark -= evaporation;
            if (cell.Mark > threshold)
                ++count;
        }
        cell.Draw(canvas, threshold);
    }
    return count;
}

// Marks at every limit of the rules, each with drawn marks at, 4, 5 and 6 either side of, and far
// from the mark it will have after evaporating.
void setFieldPassMarks(World &world, int32_t evaporation, bool diffuseOn, int32_t threshold)
{
    const int32_t e = evaporation;
    const int64_t marks[] = { kLowest, kLowest + 1, -1, 0, 1, e + 1, e + 2, e + 3, threshold - 1,
        threshold, threshold + 1, threshold + e, threshold + e + 1, threshold + e + 2, 254, 255,
        256, 255 + e, 260, kLargest - 1, kLargest };
    const int64_t changes[] = { 0, 4, -4, 5, -5, 6, -6 };
    const size_t markCount = std::size(marks);
    const size_t variants = std::size(changes) + 3;
    for (size_t i = 0; i < world.Cells.size(); ++i) {
        const int32_t before = saturateToInt32(marks[i % markCount]);
        const int32_t after = before > e + 2 && !diffuseOn ? before - e : before;
        const size_t variant = (i / markCount) % variants;
        int32_t drawn = variant == 0 ? kLowest : variant == 1 ? kLargest : before;
        if (variant >= 3)
            drawn = saturateToInt32(int64_t(after) + changes[variant - 3]);
        TCell cell = world.Cells[i];
        cell.Mark = before;
        cell.DrawnMark = drawn;
        cell.GrayValue = 77; // kept where the cell is not repainted
    }
}

struct FieldPassCase {
    const char *name;
    int32_t evaporationPercent; // 0, 50, 100: e = 0, 5, 10
    bool diffuseOn;
    int32_t threshold;
    int32_t cellSize;
    bool shared; // the pass split into bands of rows on threads
    // A step whose picture is hidden, its waiting cells drawn afterwards: the cells' drawing
    // state and pixels must then be those of a shown step.
    bool hidden;
};
const FieldPassCase kFieldPassCases[] = {
    { "e_0_threshold_0", 0, false, 0, 6, false, false },
    { "e_5_threshold_50", 50, false, 50, 6, false, false },
    { "e_10_threshold_255", 100, false, 255, 6, false, false },
    { "e_5_diffusion_on", 50, true, 50, 6, false, false },
    { "e_10_diffusion_on_threshold_0", 100, true, 0, 6, false, false },
    { "threshold_below_0", 50, false, -3, 6, false, false },
    { "overlapping_squares", 50, false, 50, 3, false, false },
    { "single_pixel_cells", 100, false, 20, 1, false, false },
    { "shared_bands", 50, false, 50, 6, true, false },
    { "shared_bands_overlapping_squares", 50, false, 50, 3, true, false },
    { "shared_bands_single_pixel_diffusion_on", 100, true, 0, 1, true, false },
    { "hidden_e_5_threshold_50", 50, false, 50, 6, false, true },
    { "hidden_shared_bands_threshold_below_0", 50, false, -3, 6, true, true },
    { "hidden_overlapping_squares", 50, false, 50, 3, false, true },
};
void PrintTo(const FieldPassCase &c, std::ostream *os)
{
    *os << c.name;
}
class FieldPass : public testing::TestWithParam<FieldPassCase> { };

TEST_P(FieldPass, MatchesTheCellByCellRule)
{
    const FieldPassCase &c = GetParam();
    // 67 columns and 20 rows at cell size 6: every pairing of a mark with a drawn mark still
    // appears several times.
    const PanelSize panel { 404, 120 };
    TestWorld fast(1, panel);
    TestWorld literal(1, panel);
    if (c.shared)
        fast.world.threadedCellCount = 0;
    for (TestWorld *t : { &fast, &literal }) {
        t->parameters.values.evaporationPercent = c.evaporationPercent;
        t->parameters.values.diffuseOn = c.diffuseOn;
        t->parameters.values.visibilityThreshold = c.threshold;
        t->buildEmpty(c.cellSize, 0);
        setFieldPassMarks(t->world, evaporationAmount(t->parameters), c.diffuseOn, c.threshold);
    }

    ASSERT_TRUE(fast.world.UpdateField(c.hidden ? StepPicture::Hidden : StepPicture::Shown).isOk());
    if (c.hidden)
        fast.world.drawPendingCells();
    const int32_t count = literalFieldPass(literal.world, literal.layers.cellLayer(),
        evaporationAmount(literal.parameters), c.diffuseOn, c.threshold);

    EXPECT_EQ(fast.world.lastMarkedCellCount(), count);
    const int32_t columns = fast.world.GridCols;
    const CellGrid &a = fast.world.Cells;
    const CellGrid &b = literal.world.Cells;
    EXPECT_EQ(firstDifference(a.Mark, b.Mark, columns), "");
    EXPECT_EQ(firstDifference(a.DrawnMark, b.DrawnMark, columns), "");
    EXPECT_EQ(firstDifference(a.GrayValue, b.GrayValue, columns), "");
    EXPECT_EQ(firstPixelDifference(fast.layers.cellImage(), literal.layers.cellImage()), "");
}
INSTANTIATE_TEST_SUITE_P(Cases, FieldPass, testing::ValuesIn(kFieldPassCases),
    [](const testing::TestParamInfo<FieldPassCase> &row) { return row.param.name; });

// The diffusion written out: max(1, Round(Round(sum of the eight wrapped neighbours / 8) * k)),
// k = 1 - rate held as a double, the product in extended precision, saturated to 32 bits.
std::vector<int32_t> literalDiffusion(const World &world, Extended rate)
{
    const auto k = static_cast<double>(1.0L - rate);
    const int32_t columns = world.GridCols;
    const int32_t rows = world.GridRows;
    const auto at = [columns](int32_t column, int32_t row) {
        return size_t(row) * size_t(columns) + size_t(column);
    };
    std::vector<int32_t> marks(world.Cells.size());
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; ++column) {
            int64_t sum = 0;
            for (int32_t dr = -1; dr <= 1; ++dr) {
                for (int32_t dc = -1; dc <= 1; ++dc) {
                    if (dc != 0 || dr != 0)
                        sum += world.Cells.Mark[at(
                            (column + dc + columns) % columns, (row + dr + rows) % rows)];
                }
            }
            const int64_t mean = roundHalfEven(Extended(sum) / 8);
            const int64_t damped = roundHalfEven(Extended(mean) * Extended(k));
            marks[at(column, row)] = damped < 1 ? 1 : saturateToInt32(damped);
        }
    }
    return marks;
}

std::string firstDifference(
    const DenseArray<int32_t> &marks, const std::vector<int32_t> &expected, int32_t columns)
{
    for (size_t i = 0; i < expected.size(); ++i) {
        if (marks[i] != expected[i]) {
            return "column " + std::to_string(i % size_t(columns)) + " row "
                + std::to_string(i / size_t(columns)) + ": " + std::to_string(marks[i]) + " vs "
                + std::to_string(expected[i]);
        }
    }
    return {};
}

struct DiffusionCase {
    const char *name;
    int32_t (*mark)(int32_t column, int32_t row);
};
const DiffusionCase kDiffusionCases[] = {
    { "small_varied", [](int32_t c, int32_t r) { return (c * 7 + r * 13) % 101 + 1; } },
    // Blocks of 3 x 3 equal marks between columns of 1s: the middle cell of each block has the
    // block's mark as its mean, 4093..4098 by rows, the greatest of its row, with means far
    // inside the table of damped means beside it. 4096 is the first mean past the table.
    { "means_around_the_table_end",
        [](int32_t c, int32_t r) { return (c / 3) % 2 == 0 ? 4093 + (r / 3) % 6 : 1; } },
    { "large_means",
        [](int32_t c, int32_t r) { return 100000 + (c * 7919 + r * 104729) % 999983; } },
    { "negative_and_positive", [](int32_t c, int32_t r) { return (c * 7 + r * 13) % 41 - 20; } },
    // Sums of nine marks at the very ends of 32 bits; then a block one past that bound, whose sums
    // need 64 bits.
    { "at_the_narrow_limit",
        [](int32_t c, int32_t r) {
            return r < 8 ? kNarrowLimit : r < 16 ? -kNarrowLimit : c * r;
        } },
    { "one_past_the_narrow_limit",
        [](int32_t c, int32_t r) {
            const bool inBlock = c >= 4 && c <= 6 && r >= 2 && r <= 4;
            return inBlock ? kNarrowLimit + 1 : r < 8 ? kNarrowLimit : c * r;
        } },
    { "near_the_largest_mark",
        [](int32_t c, int32_t r) { return kLargest - (c * 31 + r * 17) % 1000; } },
    { "near_the_lowest_mark",
        [](int32_t c, int32_t r) { return kLowest + (c * 31 + r * 17) % 1000; } },
    // Rows whose sums cannot pass 11 become 1s at once: a 2 among 1s makes such a row at its
    // bound, a 3 one that is not. The large mark's rows take the long way.
    { "ones_beside_one_large_mark",
        [](int32_t c, int32_t r) {
            return c == 5 && r == 5 ? 1000000 : c == 20 && r == 2 ? 2 : c == 30 && r == 20 ? 3 : 1;
        } },
    // Three column sums of 4 around a 0: a sum of 12, whose mean rounds to 2, in a row that only
    // just misses the row of 1s.
    { "a_sum_of_12_among_1s",
        [](int32_t c, int32_t r) {
            const int32_t block[3][3] = { { 2, 2, 2 }, { 1, 0, 1 }, { 1, 2, 1 } };
            const bool inBlock = c >= 39 && c <= 41 && r >= 9 && r <= 11;
            return inBlock ? block[r - 9][c - 39] : 1;
        } },
    { "all_0", [](int32_t, int32_t) { return 0; } },
};

void PrintTo(const DiffusionCase &c, std::ostream *os)
{
    *os << c.name;
}

struct DiffusionGrid {
    const char *name;
    int32_t cellSize;
    PanelSize panel;
};
void PrintTo(const DiffusionGrid &g, std::ostream *os)
{
    *os << g.name;
}
// 67 columns and 50 rows; 404 columns (long rows, with remainders after the wide loads) and 40
// rows; 1100 columns, taken in blocks of 512 and a short one, and 12 rows.
const DiffusionGrid kDiffusionGrids[] = { { "size_6", 6, { 404, 300 } },
    { "size_1", 1, { 404, 40 } }, { "size_1_blocks", 1, { 1100, 12 } } };

class Diffusion : public testing::TestWithParam<std::tuple<DiffusionCase, DiffusionGrid>> { };

TEST_P(Diffusion, MatchesTheCellByCellRuleAtEveryRate)
{
    const auto &[c, grid] = GetParam();
    TestWorld single(1, grid.panel);
    TestWorld shared(1, grid.panel);
    shared.world.threadedCellCount = 0;
    for (TestWorld *t : { &single, &shared })
        t->buildEmpty(grid.cellSize, 0);
    for (const int32_t percent : { 0, 10, 15, 30, 50, 100 }) {
        std::vector<int32_t> expected;
        for (TestWorld *t : { &single, &shared }) {
            SCOPED_TRACE(testing::Message()
                << "rate " << percent << "%, " << (t == &shared ? "shared" : "one thread"));
            t->parameters.values.evaporationPercent = percent;
            int32_t *marks = t->world.Cells.Mark.data();
            for (int32_t row = 0; row < t->world.GridRows; ++row) {
                for (int32_t column = 0; column < t->world.GridCols; ++column)
                    *marks++ = c.mark(column, row);
            }
            if (expected.empty())
                expected = literalDiffusion(t->world, t->parameters.evaporationRate().value());
            ASSERT_TRUE(t->world.Diffuse().isOk());
            EXPECT_EQ(firstDifference(t->world.Cells.Mark, expected, t->world.GridCols), "");
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, Diffusion,
    testing::Combine(testing::ValuesIn(kDiffusionCases), testing::ValuesIn(kDiffusionGrids)),
    [](const testing::TestParamInfo<std::tuple<DiffusionCase, DiffusionGrid>> &row) {
        return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name;
    });

struct StepDiffusionCase {
    const char *name;
    int32_t fieldMark; // of every cell before the step
};
const StepDiffusionCase kStepDiffusionCases[] = {
    // The field pass sees no mark past the limit; only the deposits of 50 take one there.
    { "deposit_takes_a_mark_past_the_narrow_limit", kNarrowLimit },
    { "deposit_takes_a_mark_just_past_the_narrow_limit", kNarrowLimit - 49 },
    { "deposit_stays_within_the_narrow_limit", kNarrowLimit - 50 },
};
void PrintTo(const StepDiffusionCase &c, std::ostream *os)
{
    *os << c.name;
}
class DiffusionInAStep : public testing::TestWithParam<StepDiffusionCase> { };

TEST_P(DiffusionInAStep, CountsTheAgentsDepositsWhenChoosingTheWidthOfItsSums)
{
    // DoStep picks 32- or 64-bit sums from the marks the field pass saw, widened by what the
    // agents may lay: the result must be the rule's on the marks after the deposits.
    const StepDiffusionCase &c = GetParam();
    TestWorld stepped;
    TestWorld literal;
    for (TestWorld *t : { &stepped, &literal }) {
        t->parameters.values.diffuseOn = true;
        t->parameters.values.evaporationPercent = 10;
        t->parameters.values.markStrength = 50;
        t->buildEmpty(6, c.fieldMark);
        for (const int32_t column : { 10, 11 }) {
            TAgent &agent = addAgent(t->world, column, 10);
            agent.HomeX = 60; // returning, and marking the cell it leaves
            agent.Outbound = false;
        }
    }
    ASSERT_TRUE(stepped.world.DoStep().isOk());
    ASSERT_TRUE(literal.world.UpdateField().isOk());
    ASSERT_TRUE(literal.world.MoveAgents().isOk());
    ASSERT_EQ(literal.world.cell(10, 10).Mark, c.fieldMark + 50);
    const std::vector<int32_t> expected =
        literalDiffusion(literal.world, literal.parameters.evaporationRate().value());
    EXPECT_EQ(firstDifference(stepped.world.Cells.Mark, expected, stepped.world.GridCols), "");
}
INSTANTIATE_TEST_SUITE_P(Cases, DiffusionInAStep, testing::ValuesIn(kStepDiffusionCases),
    [](const testing::TestParamInfo<StepDiffusionCase> &row) { return row.param.name; });

TEST(SharedPasses, GiveTheSameRunAsOneThread)
{
    // Single-pixel cells, thousands of agents and diffusion: every pass shared in bands of rows
    // must leave the marks, agents, counts and picture of the run on one thread.
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: the passes are never shared";
    const PanelSize panel { 404, 200 }; // long rows, and not square
    TestWorld shared(77, panel);
    TestWorld single(77, panel);
    shared.world.threadedCellCount = 0;
    for (TestWorld *t : { &shared, &single }) {
        t->parameters.values.cellSize = 1;
        t->parameters.values.agentCount = 3000;
        t->parameters.values.diffuseOn = true;
        t->parameters.values.evaporationPercent = 10;
        t->parameters.values.markStrength = 100;
        t->parameters.values.visibilityThreshold = 20;
        ASSERT_TRUE(t->world.Setup().isOk());
        sendAgentsHomeFromAfar(t->world);
        // Rows that all differ, so that a band that reads a wrong row beyond its edge shows.
        for (int32_t row = 0; row < t->world.GridRows; ++row) {
            for (int32_t column = 0; column < t->world.GridCols; ++column)
                t->world.cell(column, row).Mark = (column * 7 + row * 13) % 101 + 1;
        }
    }
    ASSERT_GT(shared.world.passThreads(), 1);
    ASSERT_EQ(single.world.passThreads(), 1);

    for (int32_t step = 0; step < 20; ++step) {
        ASSERT_TRUE(shared.world.DoStep().isOk());
        ASSERT_TRUE(single.world.DoStep().isOk());
        ASSERT_EQ(shared.world.lastMarkedCellCount(), single.world.lastMarkedCellCount())
            << "step " << step;
    }
    const int32_t columns = single.world.GridCols;
    EXPECT_EQ(firstDifference(shared.world.Cells.Mark, single.world.Cells.Mark, columns), "");
    EXPECT_EQ(firstDifference(shared.world.Cells.State, single.world.Cells.State, columns), "");
    EXPECT_EQ(firstAgentDifference(shared.world, single.world), "");
    EXPECT_EQ(firstPixelDifference(shared.layers.cellImage(), single.layers.cellImage()), "");
    EXPECT_EQ(firstPixelDifference(shared.layers.agentImage(), single.layers.agentImage()), "");
    EXPECT_GT(single.world.lastMarkedCellCount(), 0) << "trails formed";
}

} // namespace
