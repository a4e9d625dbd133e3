// The agents' fast paths against the rules written out literally: the table of sector codes, the
// heading choice made from marks instead of shares, and a whole MoveAgents against a loop of
// Sniff-as-written, ChangeHeading and the move. Each must give the same agents, marks and random
// draws, or a run would drift from the recorded results without any single rule looking wrong.
#include "StateDifference.h"
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <limits>
#include <vector>

namespace {

constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();
constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();

TEST(SectorBoundCode, IsTheDirectionCodeOfTheAngleLessHalfASector)
{
    // -180..540 come from the table; the others are worked out, and must agree all the same.
    for (int32_t angle = -180; angle <= 540; ++angle)
        ASSERT_EQ(sectorBoundCode(angle), directionCode(double(angle) - 22.5)) << angle;
    for (const int32_t angle : { -100000, -721, -541, -360, -181, 541, 720, 900, 100000 })
        EXPECT_EQ(sectorBoundCode(angle), directionCode(double(angle) - 22.5)) << angle;
}

TEST(HeadingStep, IsTheRoundedCosineAndSineOfEveryTabledHeading)
{
    // The table is made while compiling, with a cosine and sine of its own; one heading that
    // rounds otherwise than the library's would send its agents another way.
    for (int32_t heading = AngleTables::kLowestTabledHeading;
         heading <= AngleTables::kHighestTabledHeading; ++heading)
        ASSERT_EQ(headingStep(heading), computeHeadingStep(heading)) << heading;
}

TEST(SniffSectors, FollowTheThresholdOfEveryCallFromTheFirst)
{
    // The sectors of a threshold are worked out on its first use and kept; any threshold, also one
    // outside the controls' 0..180 and the first one a world sees, must give the rule's sector.
    TestWorld t;
    t.buildEmpty(6, 5);
    TAgent &agent = t.addAgent(10, 10);
    for (const int32_t threshold : { -1, 0, 45, -1, 180, 200, 45 }) {
        t.parameters.values.angleThreshold = threshold;
        for (const int32_t heading : { 0, 100, 338, 360 }) {
            agent.Heading = heading;
            t.world.Sniff(0);
            const int32_t first = directionCode(double(heading - threshold) - 22.5);
            const int32_t last = directionCode(double(heading + threshold) - 22.5);
            ASSERT_EQ(agent.ViewCells.size(), size_t(1 + (last - first + 8) % 8))
                << "threshold " << threshold << ", heading " << heading;
            ASSERT_EQ(agent.ViewCells[0], kDirectionCodeOffsets[first - 1]);
        }
    }
}

TEST(OffsetDegrees, IsTheRoundedDegreesOfEveryNeighbourOffset)
{
    // The table stands in for the arc tangent in every smell-guided turn, of ChangeHeading and of
    // the fast choice alike, so only a comparison with roundedDegrees can show a wrong entry.
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx)
            EXPECT_EQ(offsetDegrees({ dx, dy }), roundedDegrees(dx, dy)) << dx << "," << dy;
    }
}

// The share as sniffing forms it, written out: in extended precision, stored as a double.
double literalShare(int32_t mark, int64_t total)
{
    return total > 0 ? static_cast<double>(Extended(mark) / Extended(total) * 100) : 0.0;
}

// Where the agent stands and what it is doing when it chooses.
struct Trip {
    const char *name;
    bool outbound;
    int32_t knowsCenter;
    Offset cell, home;
};
const Trip kTrips[] = {
    { "outbound", true, 0, { 10, 10 }, { 3, 4 } },
    { "outbound_knowing_the_center", true, 1, { 10, 10 }, { 3, 4 } },
    { "returning", false, 0, { 10, 10 }, { 3, 4 } },
    { "at_home", false, 1, { 3, 4 }, { 3, 4 } },
};

struct ViewCase {
    const char *name;
    std::vector<int32_t> marks; // of the view cells from left to right
};
const ViewCase kViewCases[] = {
    { "one_cell", { 7 } },
    { "one_cell_of_0", { 0 } },
    { "tie_of_the_greatest_first_and_last", { 9, 3, 9 } },
    { "tie_of_the_greatest_in_the_middle", { 2, 9, 9, 1 } },
    { "greatest_last", { 1, 2, 3 } },
    { "all_0", { 0, 0, 0 } },
    { "negative_total", { -5, 3, -2 } },
    { "negative_marks_positive_total", { -7, 4, 6, 4 } },
    { "a_1_among_0s", { 0, 0, 1 } },
    { "eight_cells", { 5, 1, 8, 3, 8, 2, 7, 6 } },
    { "eight_cells_only_the_last_smells", { 0, 0, 0, 0, 0, 0, 0, 1 } },
    { "largest_marks_one_apart", { kLargest - 1, kLargest, kLargest - 1 } },
    { "largest_marks_tied", { kLargest, kLargest - 1, kLargest } },
    { "eight_largest_marks",
        { kLargest, kLargest, kLargest, kLargest, kLargest, kLargest, kLargest, kLargest } },
    { "largest_beside_small", { 1, kLargest, 0 } },
    { "lowest_marks", { kLowest, 5, kLowest } },
};
void PrintTo(const ViewCase &c, std::ostream *os)
{
    *os << c.name;
}
class HeadingFromMarks : public testing::TestWithParam<ViewCase> { };

TEST_P(HeadingFromMarks, MakesTheChoiceAndDrawsOfChangeHeadingOnTheShares)
{
    // Every selection mode, a sniff threshold at the view's sum, one below it and negative, and
    // every kind of trip. The fast agent starts with stale shares, which it must not read.
    const ViewCase &c = GetParam();
    const size_t cellCount = c.marks.size();
    int64_t total = 0;
    for (const int32_t mark : c.marks)
        total += mark;
    const int32_t viewSum = saturateToInt32(total);
    uint64_t seed = 1;
    for (const Trip &trip : kTrips) {
        for (const int32_t mode : { 0, 1, 2 }) {
            for (const int64_t sniff : { int64_t(viewSum), int64_t(viewSum) - 1, int64_t(-1) }) {
                if (sniff < kLowest)
                    continue;
                SCOPED_TRACE(
                    testing::Message() << trip.name << ", mode " << mode << ", sniff " << sniff);
                TAgent literal;
                literal.Outbound = trip.outbound;
                literal.KnowsCenter = trip.knowsCenter;
                literal.CellX = trip.cell.dx;
                literal.CellY = trip.cell.dy;
                literal.HomeX = trip.home.dx;
                literal.HomeY = trip.home.dy;
                literal.CenterX = 20;
                literal.CenterY = 15;
                literal.Heading = 200;
                literal.StepX = -1;
                literal.StepY = 1;
                literal.ViewSum = viewSum;
                for (size_t i = 0; i < cellCount; ++i)
                    literal.ViewCells.push_back(kDirectionCodeOffsets[(i + 3) % 8]);
                literal.viewShareCount = uint8_t(cellCount);
                TAgent fast = literal;
                ShareList literalShares;
                std::array<double, TAgent::kMaxViewCells> fastShares {};
                for (size_t i = 0; i < cellCount; ++i) {
                    literalShares.push_back(literalShare(c.marks[i], total));
                    fastShares[i] = double(100 * (cellCount - i));
                }

                ScriptedRandom literalRandom;
                ScriptedRandom fastRandom;
                literalRandom.seed(++seed);
                fastRandom.seed(seed);
                literal.ChangeHeading(literalRandom, 45, 25, mode, int32_t(sniff), literalShares);
                fast.changeHeadingFromMarks(fastRandom, 45, 25, mode, int32_t(sniff),
                    c.marks.data(), cellCount, total, fastShares.data());

                EXPECT_EQ(fastRandom.askedRanges, literalRandom.askedRanges);
                EXPECT_EQ(fast.Heading, literal.Heading);
                EXPECT_EQ(fast.StepX, literal.StepX);
                EXPECT_EQ(fast.StepY, literal.StepY);
                EXPECT_EQ(fast.Outbound, literal.Outbound);
                // Shares only where the roulette wheel followed the smell.
                if (mode == 1 && viewSum > sniff) {
                    ASSERT_EQ(fast.viewShareCount, cellCount);
                    for (size_t i = 0; i < cellCount; ++i)
                        EXPECT_EQ(fastShares[i], literalShares[i]) << i;
                } else {
                    EXPECT_EQ(fast.viewShareCount, 0);
                }
            }
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, HeadingFromMarks, testing::ValuesIn(kViewCases),
    [](const testing::TestParamInfo<ViewCase> &row) { return row.param.name; });

// A world of its own generator that records every draw, on a grid that is not square, so that a
// column taken for a row shows.
struct RecordingWorld {
    RecordingWorld()
        : world(kPanel, parameters, layers, chart, random)
    {
    }
    static constexpr PanelSize kPanel { 404, 300 }; // 67 columns and 50 rows of 6 pixels
    FixedParameters parameters;
    PictureLayers layers { kPanel.width, kPanel.height };
    ChartState chart;
    ScriptedRandom random;
    World world;
};

// Sniff written out: the sector from the code of the lower bound to that of the upper, 8
// followed by 1, each cell folded across the edges; the total in 64 bits. Returns the shares.
ShareList literalSniff(const World &world, TAgent &agent, int32_t angleThreshold)
{
    const int32_t first = directionCode(double(agent.Heading - angleThreshold) - 22.5);
    const int32_t last = directionCode(double(agent.Heading + angleThreshold) - 22.5);
    std::vector<int32_t> marks;
    int64_t total = 0;
    agent.ViewCells.clear();
    for (int32_t code = first;; code = code % 8 + 1) {
        const Offset offset = kDirectionCodeOffsets[code - 1];
        agent.ViewCells.push_back(offset);
        int32_t column = agent.CellX + offset.dx;
        int32_t row = agent.CellY + offset.dy;
        world.WrapCoords(column, row);
        marks.push_back(world.cell(column, row).Mark);
        total += marks.back();
        if (code == last)
            break;
    }
    agent.ViewSum = saturateToInt32(total);
    ShareList shares;
    for (const int32_t mark : marks)
        shares.push_back(literalShare(mark, total));
    return shares;
}

// One agent after another: sniff, choose, leave a mark when returning, move, set the state of
// the cell entered, and turn back on entering the center.
void literalMoveAgents(World &world, const ParameterValues &values, RandomGenerator &random)
{
    for (TAgent &agent : world.Agents) {
        const ShareList shares = literalSniff(world, agent, values.angleThreshold);
        agent.ChangeHeading(random, values.angleThreshold, values.wiggleThreshold,
            values.selectionMode, values.sniffThreshold, shares);
        int32_t column = agent.CellX + agent.StepX;
        int32_t row = agent.CellY + agent.StepY;
        world.WrapCoords(column, row);
        if (!agent.Outbound)
            world.cell(agent.CellX, agent.CellY).addToMark(values.markStrength);
        agent.CellX = column;
        agent.CellY = row;
        agent.PixelX = column * world.CellSize + world.HalfCell;
        agent.PixelY = row * world.CellSize + world.HalfCell;
        TCell entered = world.cell(column, row);
        entered.setState(agent.KnowsCenter);
        if (entered.IsCenter)
            agent.Outbound = false;
    }
}

// Corners, edges, cells one in from the edges (where the storage distances begin to apply),
// the center block (columns 32..36, rows 23..27) and its border, and two agents sharing a cell.
const Offset kStartCells[] = { { 0, 0 }, { 66, 0 }, { 0, 49 }, { 66, 49 }, { 0, 25 }, { 66, 25 },
    { 33, 0 }, { 33, 49 }, { 1, 1 }, { 65, 48 }, { 1, 30 }, { 40, 48 }, { 65, 1 }, { 20, 20 },
    { 31, 25 }, { 34, 25 }, { 36, 27 }, { 12, 40 }, { 12, 40 } };
// Headings outside 0..360 too, which only a first step can meet.
const int32_t kStartHeadings[] = { 0, 45, 360, 180, 270, -90, 400, 123, 315, 90, 225 };

void populate(RecordingWorld &w)
{
    w.parameters.values.cellSize = 6;
    w.parameters.values.agentCount = 0;
    ASSERT_TRUE(w.world.Setup().isOk());
    for (int32_t row = 0; row < w.world.GridRows; ++row) {
        for (int32_t column = 0; column < w.world.GridCols; ++column)
            w.world.cell(column, row).Mark = (column * 7 + row * 13) % 23;
    }
    size_t i = 0;
    for (const Offset start : kStartCells) {
        TAgent &agent = addAgent(w.world, start.dx, start.dy);
        agent.Heading = kStartHeadings[i % std::size(kStartHeadings)];
        agent.Outbound = i % 3 != 0;
        agent.KnowsCenter = i % 4 == 1 ? 1 : 0;
        agent.CenterX = 34;
        agent.CenterY = 25;
        if (i % 5 != 0) { // else it stands at home
            agent.HomeX = (start.dx + 29) % 67;
            agent.HomeY = (start.dy + 17) % 50;
        }
        ++i;
    }
    w.random.askedRanges.clear();
}

struct MoveCase {
    const char *name;
    int32_t selectionMode;
    int32_t angleThreshold;
    int32_t wiggleThreshold;
    int32_t sniffThreshold;
};
const MoveCase kMoveCases[] = {
    { "hill_climbing", 2, 45, 25, 30 },
    { "roulette_wheel", 1, 45, 25, 30 },
    { "hill_climbing_eight_cells", 2, 157, 10, 60 },
    { "roulette_wheel_one_cell_no_wiggle", 1, 0, 0, 10 },
    { "roulette_wheel_behind", 1, 180, 90, 5 },
};
void PrintTo(const MoveCase &c, std::ostream *os)
{
    *os << c.name;
}
class MoveAgentsStep : public testing::TestWithParam<MoveCase> { };

TEST_P(MoveAgentsStep, LeavesTheAgentsMarksAndDrawsOfTheLiteralLoop)
{
    const MoveCase &c = GetParam();
    RecordingWorld fast;
    RecordingWorld literal;
    for (RecordingWorld *w : { &fast, &literal }) {
        w->parameters.values.selectionMode = c.selectionMode;
        w->parameters.values.angleThreshold = c.angleThreshold;
        w->parameters.values.wiggleThreshold = c.wiggleThreshold;
        w->parameters.values.sniffThreshold = c.sniffThreshold;
        w->parameters.values.markStrength = 20;
        populate(*w);
    }
    for (int32_t step = 0; step < 40; ++step) {
        ASSERT_TRUE(fast.world.MoveAgents().isOk());
        literalMoveAgents(literal.world, literal.parameters.values, literal.random);
        ASSERT_EQ(fast.random.askedRanges, literal.random.askedRanges) << "step " << step;
        ASSERT_EQ(firstAgentDifference(fast.world, literal.world), "") << "step " << step;
        const int32_t columns = fast.world.GridCols;
        ASSERT_EQ(firstDifference(fast.world.Cells.Mark, literal.world.Cells.Mark, columns), "")
            << "step " << step;
        ASSERT_EQ(firstDifference(fast.world.Cells.State, literal.world.Cells.State, columns), "")
            << "step " << step;
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, MoveAgentsStep, testing::ValuesIn(kMoveCases),
    [](const testing::TestParamInfo<MoveCase> &row) { return row.param.name; });

} // namespace
