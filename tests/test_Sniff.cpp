/*
 * Checks how Sniff chooses the cells an agent views and how it weighs their marks. SniffFixture
 * builds one empty world with a single agent. Its sniff sets the angle threshold and the heading,
 * calls Sniff for agent 0 and hands back that agent, so ViewCells, ViewSum and viewShares can be
 * read. The sector tests compare ViewCells, ordered from the agent's left to its right, with fixed
 * rows and with a list built from the direction codes of heading minus and heading plus the
 * threshold. The mark tests check the sum, the percentage shares and how the roulette wheel uses
 * them, and the edge tests check that the view wraps around the grid.
 */
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Cells = std::vector<Offset>;

// One agent at (30, 30) on a world of marks 5.
struct SniffFixture {
    // Each test builds its own fixture, and many of them sniff it again and again. A later sniff
    // must therefore replace the earlier view completely, which the stale-entries test checks.
    SniffFixture()
    {
        t.buildEmpty(6, 5);
        addAgent(t.world, 30, 30);
    }
    TAgent &agent() { return t.world.Agents[0]; }
    // Both the threshold and the heading are set before Sniff runs, because Sniff reads them. The
    // returned reference points into the Agents vector, so it stays usable only while no agent is
    // added.
    const TAgent &sniff(int32_t heading, int32_t angleThreshold)
    {
        t.parameters.values.angleThreshold = angleThreshold;
        agent().Heading = heading;
        t.world.Sniff(0);
        return agent();
    }
    ShareList shares() const { return t.world.viewShares(0); }
    // Copies the view into a plain vector of offsets, so that EXPECT_EQ can compare it with a
    // Cells row and print both sides.
    Cells viewCells() const
    {
        const TAgent &a = t.world.Agents[0];
        return Cells(a.ViewCells.begin(), a.ViewCells.end());
    }
    TestWorld t;
};

struct SectorCase {
    const char *name;
    int32_t heading;
    int32_t angleThreshold;
    // The order matters: the expected rows are compared element by element, not as sets.
    Cells cells; // from the agent's left to its right
};
// Worked from codeOfAngle below. Heading 68 with threshold 45 has bounds 23 and 113, which give
// codes 1 and 2, so two cells. Heading 338 has bounds 293 and 383, and 383 folds to 23, which
// gives codes 6, 7, 8 and 1, so four cells. Threshold 157 at heading 0 runs from code 4 (203)
// round to code 3 (157), so eight cells. Threshold 158 gives code 4 at both bounds, so one cell
// behind the agent.
const SectorCase kSectorCases[] = {
    { "threshold_0_heading_22", 22, 0, { { 1, 0 } } },
    { "threshold_0_heading_23", 23, 0, { { 1, 1 } } },
    { "threshold_0_heading_45", 45, 0, { { 1, 1 } } },
    { "threshold_0_heading_360", 360, 0, { { 1, 0 } } },
    { "threshold_45_heading_0", 0, 45, { { 1, -1 }, { 1, 0 }, { 1, 1 } } },
    { "threshold_45_heading_90", 90, 45, { { 1, 1 }, { 0, 1 }, { -1, 1 } } },
    { "threshold_45_heading_68_two_cells", 68, 45, { { 1, 1 }, { 0, 1 } } },
    { "threshold_45_heading_338_four_cells", 338, 45,
        { { 0, -1 }, { 1, -1 }, { 1, 0 }, { 1, 1 } } },
    { "threshold_180_heading_0_behind", 0, 180, { { -1, 0 } } },
    { "threshold_180_heading_90_behind", 90, 180, { { 0, -1 } } },
    { "threshold_157_heading_0_all_eight", 0, 157,
        { { -1, 0 }, { -1, -1 }, { 0, -1 }, { 1, -1 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { -1, 1 } } },
    { "threshold_158_heading_0_behind", 0, 158, { { -1, 0 } } },
    { "threshold_135_heading_248_all_eight", 248, 135,
        { { 0, 1 }, { -1, 1 }, { -1, 0 }, { -1, -1 }, { 0, -1 }, { 1, -1 }, { 1, 0 }, { 1, 1 } } },
};
// GoogleTest uses this to print a failing parameter by its name instead of its raw bytes.
void PrintTo(const SectorCase &c, std::ostream *os)
{
    *os << c.name;
}
class ViewSector : public testing::TestWithParam<SectorCase> { };

TEST_P(ViewSector, ListsTheCellsFromLeftToRight)
{
    const SectorCase &c = GetParam();
    SniffFixture f;
    f.sniff(c.heading, c.angleThreshold);
    EXPECT_EQ(f.viewCells(), c.cells);
}
// The name generator makes each case show up as Cases/ViewSector.<name>. GoogleTest accepts only
// letters, digits and underscores in these names, so the case names are written with underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ViewSector, testing::ValuesIn(kSectorCases),
    [](const testing::TestParamInfo<SectorCase> &row) { return row.param.name; });

// The direction code 1..8 of a whole-number angle at a bound, folded into 0..359. The ranges are
// uneven because the half degrees of the bounds round to even numbers.
int32_t codeOfAngle(int32_t angle)
{
    // Folds negative bounds too. For example, heading 0 minus threshold 45 gives -45, and ((-45 %
    // 360) + 360) % 360 is 315.
    const int32_t folded = ((angle % 360) + 360) % 360;
    // Entry code - 1 is the last angle that still belongs to code 1..7. Angles past 337, or below
    // 23, belong to code 8. For example, 315 is above 293 and at most 337, so its code is 7.
    const int32_t lastAngleOfCode[] = { 67, 113, 157, 203, 247, 293, 337 };
    if (folded < 23)
        return 8;
    for (int32_t code = 1; code <= 7; ++code) {
        if (folded <= lastAngleOfCode[code - 1])
            return code;
    }
    return 8;
}

// Indexed by code - 1: code 1 is (1, 1), and each following code turns one eighth further, ending
// at code 8, (1, 0), straight ahead at heading 0.
const Offset kCodeOffsets[] = { { 1, 1 }, { 0, 1 }, { -1, 1 }, { -1, 0 }, { -1, -1 }, { 0, -1 },
    { 1, -1 }, { 1, 0 } };

// Checks every whole heading 0..360 against every threshold 0..180, which is 65,341 sniffs on one
// fixture. ASSERT_EQ stops the test at the first wrong case, so one bug reports once instead of
// thousands of times.
TEST(ViewSectorAll, RunsFromTheCodeOfTheLowerBoundToThatOfTheUpperForEveryHeadingAndThreshold)
{
    SniffFixture f;
    for (int32_t threshold = 0; threshold <= 180; ++threshold) {
        for (int32_t heading = 0; heading <= 360; ++heading) {
            const int32_t first = codeOfAngle(heading - threshold);
            const int32_t last = codeOfAngle(heading + threshold);
            Cells expected;
            // The expression code % 8 + 1 steps from 8 back to 1, so a sector that crosses heading
            // 0 wraps round. The loop pushes a code before it tests for the last one, so when both
            // bounds have the same code, as at threshold 180, the list holds that one cell and not
            // all eight.
            for (int32_t code = first;; code = code % 8 + 1) {
                expected.push_back(kCodeOffsets[code - 1]);
                if (code == last)
                    break;
            }
            f.sniff(heading, threshold);
            ASSERT_EQ(f.viewCells(), expected)
                << "heading " << heading << ", threshold " << threshold;
        }
    }
}

TEST(ViewSectorAll, CountAtHeading0GrowsWithTheThresholdThenCollapsesBehind)
{
    struct Range {
        int32_t lastThreshold;
        size_t cells;
    };
    // Each entry gives the last threshold with that cell count at heading 0. For example,
    // threshold 66 has bounds 294 and 66, codes 7 to 1, so three cells. Threshold 67 has bounds
    // 293 and 67, codes 6 to 1, so four cells. Past 157 both bounds share code 4 and the count
    // falls back to 1.
    const Range ranges[] = { { 22, 1 }, { 66, 3 }, { 67, 4 }, { 112, 5 }, { 113, 6 }, { 156, 7 },
        { 157, 8 }, { 180, 1 } };
    SniffFixture f;
    size_t range = 0;
    for (int32_t threshold = 0; threshold <= 180; ++threshold) {
        // This advances at most one range for each threshold. That works because the thresholds
        // rise by one and every range covers at least one threshold.
        if (threshold > ranges[range].lastThreshold)
            ++range;
        EXPECT_EQ(f.sniff(0, threshold).ViewCells.size(), ranges[range].cells)
            << "threshold " << threshold;
    }
}

TEST(ViewSectorAll, Threshold45GivesThreeCellsButAtHeadings68And338)
{
    SniffFixture f;
    for (int32_t heading = 0; heading <= 360; ++heading) {
        // At 68 the lower bound 23 lands on code 1 and the upper bound 113 on code 2. At 338 the
        // bounds 293 and 23 span four codes. Every other heading keeps three.
        const size_t expected = heading == 68 ? 2 : heading == 338 ? 4 : 3;
        EXPECT_EQ(f.sniff(heading, 45).ViewCells.size(), expected) << "heading " << heading;
    }
}

TEST(ViewMarks, SumAndSharesOfTheViewCells)
{
    SniffFixture f;
    // At heading 0 the agent on (30, 30) views the offsets (1, -1), (1, 0) and (1, 1). The three
    // marks add up to 100, so each share equals its mark, listed from left to right.
    f.t.world.cell(31, 29).Mark = 10;
    f.t.world.cell(31, 30).Mark = 20;
    f.t.world.cell(31, 31).Mark = 70;
    const TAgent &agent = f.sniff(0, 45);
    EXPECT_EQ(agent.ViewSum, 100);
    ASSERT_EQ(f.shares().size(), 3u);
    EXPECT_EQ(f.shares()[0], 10.0);
    EXPECT_EQ(f.shares()[1], 20.0);
    EXPECT_EQ(f.shares()[2], 70.0);
}

TEST(ViewMarks, WholePercentSharesAreExact)
{
    // The share is formed in extended precision: marks 57 and 43 give exactly 57 and 43, where
    // 57 / 100 * 100 in double precision gives 56.99999999999999, and the roulette wheel's spin
    // of 57 would go to the wrong cell.
    SniffFixture f;
    // Only pairs whose shares are whole percents are tried, so 100 * mark / total in integers is
    // the exact expected share.
    for (int32_t total = 1; total <= 400; ++total) {
        for (int32_t mark = 0; mark <= total; ++mark) {
            if (100 * mark % total != 0)
                continue;
            // These are offsets (1, 1) and (0, 1) from the agent, the two cells that heading 68
            // views.
            f.t.world.cell(31, 31).Mark = mark;
            f.t.world.cell(30, 31).Mark = total - mark;
            const TAgent &agent = f.sniff(68, 45); // the two cells (1, 1) and (0, 1)
            ASSERT_EQ(agent.ViewSum, total);
            ASSERT_EQ(f.shares()[0], double(100 * mark / total)) << mark << "/" << total;
            ASSERT_EQ(f.shares()[1], double(100 * (total - mark) / total)) << mark << "/" << total;
        }
    }
}

TEST(ViewMarks, Shares57And43SplitTheRouletteWheelAt57)
{
    SniffFixture f;
    f.t.world.cell(31, 31).Mark = 57;
    f.t.world.cell(30, 31).Mark = 43;
    // The first scripted draw is the spin. Spin 57 still falls within the first cell's share of
    // 57, so the step is (1, 1). Spin 58 passes it and lands on (0, 1). Both cells have StepY 1.
    for (const int32_t spin : { 57, 58 }) {
        TAgent &agent = f.agent();
        f.sniff(68, 45);
        ScriptedRandom random;
        random.draws = { spin, 0, 0 };
        agent.rouletteWheel(random, 0, f.shares());
        EXPECT_EQ(agent.StepX, spin == 57 ? 1 : 0) << "spin " << spin;
        EXPECT_EQ(agent.StepY, 1) << "spin " << spin;
    }
}

struct NoSmellCase {
    const char *name;
    int32_t firstMark, secondMark;
    int32_t viewSum;
};
// A sum of 0 leaves nothing to divide by. The second case, -5 + 3 = -2, shows that a negative sum
// also gives shares of 0, not negative or inflated percentages.
const NoSmellCase kNoSmellCases[] = {
    { "total_0", 0, 0, 0 },
    { "total_below_0", -5, 3, -2 },
};
void PrintTo(const NoSmellCase &c, std::ostream *os)
{
    *os << c.name;
}
class ViewWithoutSmell : public testing::TestWithParam<NoSmellCase> { };

TEST_P(ViewWithoutSmell, GivesEveryCellAShareOf0)
{
    const NoSmellCase &c = GetParam();
    SniffFixture f;
    f.t.world.cell(31, 31).Mark = c.firstMark;
    f.t.world.cell(30, 31).Mark = c.secondMark;
    const TAgent &agent = f.sniff(68, 45);
    EXPECT_EQ(agent.ViewSum, c.viewSum);
    ASSERT_EQ(f.shares().size(), 2u);
    EXPECT_EQ(f.shares()[0], 0.0);
    EXPECT_EQ(f.shares()[1], 0.0);
}
INSTANTIATE_TEST_SUITE_P(Cases, ViewWithoutSmell, testing::ValuesIn(kNoSmellCases),
    [](const testing::TestParamInfo<NoSmellCase> &row) { return row.param.name; });

TEST(ViewMarks, ASmallerSectorLeavesNoStaleEntries)
{
    SniffFixture f;
    f.t.world.cell(31, 30).Mark = 40;
    // An eight-cell view is filled first, so that the one-cell view that follows has old entries
    // to leave behind if the lists were not cleared.
    ASSERT_EQ(f.sniff(0, 157).ViewCells.size(), 8u);
    const TAgent &agent = f.sniff(0, 0);
    EXPECT_EQ(f.viewCells(), (Cells { { 1, 0 } }));
    ASSERT_EQ(f.shares().size(), 1u);
    // The only viewed cell holds the whole sum of 40, so its share is 100.
    EXPECT_EQ(f.shares()[0], 100.0);
    EXPECT_EQ(agent.ViewSum, 40);
}

struct EdgeCase {
    const char *name;
    int32_t column, row;
    int32_t heading;
    int32_t seenColumn, seenRow;
};
// On 67 columns and 50 rows.
const EdgeCase kEdgeCases[] = {
    { "first_column_looks_left", 0, 20, 180, 66, 20 },
    { "last_column_looks_right", 66, 20, 0, 0, 20 },
    { "first_row_looks_up", 20, 0, 270, 20, 49 },
    { "last_row_looks_down", 20, 49, 90, 20, 0 },
    { "last_corner_looks_down_right", 66, 49, 45, 0, 0 },
    { "first_corner_looks_up_left", 0, 0, 225, 66, 49 },
};
void PrintTo(const EdgeCase &c, std::ostream *os)
{
    *os << c.name;
}
class ViewAcrossEdges : public testing::TestWithParam<EdgeCase> { };

TEST_P(ViewAcrossEdges, ReadsTheCellOnTheOppositeEdge)
{
    const EdgeCase &c = GetParam();
    // The grid size comes from this panel and the cell size that buildEmpty is given. The cases
    // assume the 67 columns and 50 rows noted above them.
    TestWorld t(1, PanelSize { 404, 300 });
    t.buildEmpty(6, 5);
    TAgent &agent = addAgent(t.world, c.column, c.row);
    agent.Heading = c.heading;
    // With threshold 0 exactly one cell is viewed, so ViewSum equals that cell's mark. The marked
    // cell is the only one holding 77, so the sum shows the view crossed the edge to it. For
    // example, (0, 0) at heading 225 looks at offset (-1, -1), which wraps to (66, 49).
    t.parameters.values.angleThreshold = 0;
    t.world.cell(c.seenColumn, c.seenRow).Mark = 77;
    t.world.Sniff(0);
    EXPECT_EQ(agent.ViewSum, 77);
}
INSTANTIATE_TEST_SUITE_P(Cases, ViewAcrossEdges, testing::ValuesIn(kEdgeCases),
    [](const testing::TestParamInfo<EdgeCase> &row) { return row.param.name; });

} // namespace
