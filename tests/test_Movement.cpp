/*
 * Checks how agents move on the grid that TestWorld or ScriptedWorld builds. The tests cover the
 * trip out to the center block and back home, when an agent switches between outbound and
 * returning, where and how much mark a returning agent lays, and how a deposit made within a step
 * reaches agents that act later. They also cover wrapping across the edges, where Setup places
 * agents and which draw strategy a default-parameter sniff picks. Most tests call walkStraight so
 * that an agent moves one cell along its heading per move, which lets each expectation be traced
 * cell by cell. They drive either a whole step with DoStep or only the movement with MoveAgents.
 */
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// A sniff threshold no view can exceed: every agent walks by its heading alone, and with a turn
// range of 0 it walks straight.
constexpr int32_t kNeverSmell = std::numeric_limits<int32_t>::max();

// Besides the straight walk, evaporation 0 keeps every laid mark at full value, so a cell reads
// exactly its start mark plus the deposits made on it.
void walkStraight(FixedParameters &parameters)
{
    parameters.values.angleThreshold = 0;
    parameters.values.sniffThreshold = kNeverSmell;
    parameters.values.evaporationPercent = 0;
}

TEST(Trip, OutToTheCenterAndBackHomeMarkingOnlyTheWayBack)
{
    // Home (20, 34), center block columns 32..36 of row 34: twelve steps out, twelve back.
    TestWorld t;
    // Every cell starts with mark 3, the value each untouched cell is checked against below.
    t.buildEmpty(6, 3);
    walkStraight(t.parameters);
    TAgent &agent = addAgent(t.world, 20, 34);
    // Knowing a center on its own row, the agent aims due right from home and moves one column per
    // step.
    agent.KnowsCenter = 1;
    agent.CenterX = 34;
    agent.CenterY = 34;

    // Step k puts the agent on column 20 + k. Column 32, reached at step 12, is the first cell of
    // the block, so Outbound stays true through step 11 and is false from step 12.
    for (int32_t step = 1; step <= 12; ++step) {
        ASSERT_TRUE(t.world.DoStep().isOk());
        ASSERT_EQ(agent.CellX, 20 + step);
        ASSERT_EQ(agent.Outbound, step < 12) << "turns on entering the center at step 12";
    }
    // This check runs after the outbound leg, so the whole grid must still hold 3.
    for (const TCell &cell : t.world.Cells)
        ASSERT_EQ(cell.Mark, 3) << "an outbound agent lays nothing";

    // Returning, the agent walks left: step 13 leaves 32 for 31, and step 24 lands on home column
    // 20. Each of these twelve moves marks the cell it leaves, columns 32 down to 21.
    for (int32_t step = 13; step <= 24; ++step) {
        ASSERT_TRUE(t.world.DoStep().isOk());
        ASSERT_EQ(agent.CellX, 32 - (step - 12));
        ASSERT_FALSE(agent.Outbound);
    }
    // At home it turns outbound before it moves, so the home cell stays unmarked.
    ASSERT_TRUE(t.world.DoStep().isOk());
    EXPECT_TRUE(agent.Outbound);
    EXPECT_EQ(agent.CellX, 21);
    // The stored heading is compared as is: 360, which, like 0, moved the agent to the right.
    EXPECT_EQ(agent.Heading, 360);

    // Only columns 21..32 of row 34 hold 53, one deposit of 50 on the start 3. The home column 20
    // and every other cell keep 3.
    for (int32_t row = 0; row < t.world.GridRows; ++row) {
        for (int32_t column = 0; column < t.world.GridCols; ++column) {
            const bool onTheWayBack = row == 34 && column >= 21 && column <= 32;
            ASSERT_EQ(t.world.cell(column, row).Mark, onTheWayBack ? 53 : 3)
                << column << "," << row;
        }
    }
}

// One move: the start cell, the agent's home, whether it starts outbound, its heading, and whether
// it is outbound after the move.
struct CenterCase {
    const char *name;
    Offset cell;
    Offset home;
    bool outbound;
    int32_t heading;
    bool outboundAfter;
};
// The center block covers columns and rows 32..36.
const CenterCase kCenterCases[] = {
    { "outbound_entering_turns", { 31, 34 }, { 10, 34 }, true, 0, false },
    { "returning_crossing_stays_returning", { 31, 34 }, { 50, 34 }, false, 0, false },
    { "home_in_the_block_stepping_out_stays_outbound", { 32, 34 }, { 32, 34 }, true, 180, true },
    { "home_in_the_block_stepping_within_turns", { 32, 34 }, { 32, 34 }, true, 0, false },
};
// Lets googletest name a case in failure output instead of dumping its bytes; the other PrintTo
// overloads below do the same.
void PrintTo(const CenterCase &c, std::ostream *os)
{
    *os << c.name;
}
class CenterTest : public testing::TestWithParam<CenterCase> { };

// The first case steps from 31 into 32 and turns. The second enters the same way but is already
// returning and stays so. The third stands on its home inside the block and steps out to 31, so it
// stays outbound. The fourth steps from 32 to 33 and turns. Only the cell entered decides.
TEST_P(CenterTest, IsMadeForTheCellEnteredOnly)
{
    const CenterCase &c = GetParam();
    TestWorld t;
    t.buildEmpty(6, 5);
    walkStraight(t.parameters);
    TAgent &agent = addAgent(t.world, c.cell.dx, c.cell.dy);
    agent.HomeX = c.home.dx;
    agent.HomeY = c.home.dy;
    agent.Outbound = c.outbound;
    agent.Heading = c.heading;
    // This is a single movement pass, not a whole DoStep, so Outbound reflects just this one move.
    ASSERT_TRUE(t.world.MoveAgents().isOk());
    EXPECT_EQ(agent.Outbound, c.outboundAfter);
}
INSTANTIATE_TEST_SUITE_P(Cases, CenterTest, testing::ValuesIn(kCenterCases),
    [](const testing::TestParamInfo<CenterCase> &row) { return row.param.name; });

// Agents stacked on (10, 10), all outbound or all returning, the mark strength, and the mark
// expected on (10, 10) after one move.
struct DepositCase {
    const char *name;
    int32_t agentCount; // all on (10, 10)
    bool outbound;
    int32_t markStrength;
    int32_t markAfter;
};
const DepositCase kDepositCases[] = {
    { "returning_marks_the_cell_it_leaves", 1, false, 50, 55 },
    { "two_returning_leaving_one_cell_both_mark", 2, false, 50, 105 },
    { "strength_0_marks_nothing", 2, false, 0, 5 },
    { "outbound_marks_nothing", 2, true, 50, 5 },
};
void PrintTo(const DepositCase &c, std::ostream *os)
{
    *os << c.name;
}
class Deposit : public testing::TestWithParam<DepositCase> { };

TEST_P(Deposit, AddsTheMarkStrengthToTheCellLeftOnTheWayHome)
{
    // From the start mark 5: one returning agent adds 50 to make 55, two add 50 each to make 105,
    // strength 0 leaves 5, and outbound agents lay nothing, leaving 5.
    const DepositCase &c = GetParam();
    TestWorld t;
    t.buildEmpty(6, 5);
    walkStraight(t.parameters);
    t.parameters.values.markStrength = c.markStrength;
    for (int32_t i = 0; i < c.agentCount; ++i) {
        TAgent &agent = addAgent(t.world, 10, 10);
        agent.HomeX = 20; // due right, so each steps to (11, 10)
        agent.Outbound = c.outbound;
    }
    ASSERT_TRUE(t.world.MoveAgents().isOk());
    EXPECT_EQ(t.world.cell(10, 10).Mark, c.markAfter);
    // The cell entered gets nothing, so a deposit goes only to the cell left.
    EXPECT_EQ(t.world.cell(11, 10).Mark, 5);
    // Every agent ends on (11, 10) in every case, so the differing marks come from direction and
    // strength alone.
    for (const TAgent &agent : t.world.Agents)
        EXPECT_EQ(agent.CellX, 11);
}
INSTANTIATE_TEST_SUITE_P(Cases, Deposit, testing::ValuesIn(kDepositCases),
    [](const testing::TestParamInfo<DepositCase> &row) { return row.param.name; });

struct OrderCase {
    const char *name;
    bool sniffingAgentFirst;
    int32_t viewSum;
};
const OrderCase kOrderCases[] = {
    { "later_agent_smells_the_deposit_at_once", false, 55 },
    { "earlier_agent_smells_it_only_next_step", true, 5 },
};
void PrintTo(const OrderCase &c, std::ostream *os)
{
    *os << c.name;
}
class DepositWithinAStep : public testing::TestWithParam<OrderCase> { };

TEST_P(DepositWithinAStep, ReachesOnlyTheAgentsThatActLater)
{
    // A returning agent leaves (10, 10) for home on the left; another, at (11, 10) and facing
    // left, has (10, 10) as its only view cell.
    const OrderCase &c = GetParam();
    TestWorld t;
    t.buildEmpty(6, 5);
    walkStraight(t.parameters);
    const auto addReturning = [&t] {
        TAgent &agent = addAgent(t.world, 10, 10);
        agent.HomeX = 2;
        agent.Outbound = false;
    };
    const auto addSniffing = [&t] { addAgent(t.world, 11, 10).Heading = 180; };
    // The order of addition is the order of Agents, and the expected sums show that MoveAgents
    // moves agents in that order.
    if (c.sniffingAgentFirst) {
        addSniffing();
        addReturning();
    } else {
        addReturning();
        addSniffing();
    }
    ASSERT_TRUE(t.world.MoveAgents().isOk());
    // The sniffing agent's index follows from the order of addition above.
    const TAgent &sniffing = t.world.Agents[c.sniffingAgentFirst ? 0 : 1];
    // The sum is 55 when the sniffing agent acts after the deposit of 50 on the start 5, and 5
    // when it acts first. The mark ends at 55 either way.
    EXPECT_EQ(sniffing.ViewSum, c.viewSum);
    EXPECT_EQ(t.world.cell(10, 10).Mark, 55);
}
INSTANTIATE_TEST_SUITE_P(Cases, DepositWithinAStep, testing::ValuesIn(kOrderCases),
    [](const testing::TestParamInfo<OrderCase> &row) { return row.param.name; });

TEST(Move, TargetCellKeepsWhetherTheLastAgentToEnterKnewTheCenter)
{
    // Both agents move from (10, 10) to (11, 10). For lastKnows 0, the agent that knows the center
    // is added first and the one that does not is added last; for lastKnows 1, the order is
    // reversed.
    for (const int32_t lastKnows : { 0, 1 }) {
        TestWorld t;
        t.buildEmpty(6, 5);
        walkStraight(t.parameters);
        for (const int32_t knows : { 1 - lastKnows, lastKnows }) {
            TAgent &agent = addAgent(t.world, 10, 10);
            agent.KnowsCenter = knows;
            agent.CenterX = agent.CenterY = 10; // on the center cell it aims at heading 0
        }
        ASSERT_TRUE(t.world.MoveAgents().isOk());
        // The cell's State equals the KnowsCenter of the agent added last, not of any agent that
        // knows the center.
        EXPECT_EQ(t.world.cell(11, 10).State(), lastKnows);
    }
}

// An agent's start cell and heading, and the cell and pixel centre expected after one move.
struct WrapCase {
    const char *name;
    Offset cell;
    int32_t heading;
    Offset cellAfter;
    int32_t pixelX, pixelY;
};
// 67 columns and 50 rows of 6 pixels, centres 3 pixels in.
const WrapCase kWrapCases[] = {
    { "off_the_last_column", { 66, 20 }, 0, { 0, 20 }, 3, 123 },
    { "off_the_first_column", { 0, 20 }, 180, { 66, 20 }, 399, 123 },
    { "off_the_last_row", { 20, 49 }, 90, { 20, 0 }, 123, 3 },
    { "off_the_first_row", { 20, 0 }, 270, { 20, 49 }, 123, 297 },
    { "off_the_last_corner", { 66, 49 }, 45, { 0, 0 }, 3, 3 },
};
void PrintTo(const WrapCase &c, std::ostream *os)
{
    *os << c.name;
}
class MoveAcrossEdges : public testing::TestWithParam<WrapCase> { };

TEST_P(MoveAcrossEdges, ReentersOnTheOppositeEdge)
{
    const WrapCase &c = GetParam();
    // Headings 0, 90, 180 and 270 step right, down a row, left and up a row. Heading 45 steps both
    // right and down, so from (66, 49) it wraps both ways at once to (0, 0).
    TestWorld t(1, PanelSize { 404, 300 });
    t.buildEmpty(6, 5);
    walkStraight(t.parameters);
    TAgent &agent = addAgent(t.world, c.cell.dx, c.cell.dy);
    agent.Heading = c.heading;
    ASSERT_TRUE(t.world.MoveAgents().isOk());
    EXPECT_EQ(agent.CellX, c.cellAfter.dx);
    EXPECT_EQ(agent.CellY, c.cellAfter.dy);
    EXPECT_EQ(agent.PixelX, c.pixelX);
    EXPECT_EQ(agent.PixelY, c.pixelY);
}
INSTANTIATE_TEST_SUITE_P(Cases, MoveAcrossEdges, testing::ValuesIn(kWrapCases),
    [](const testing::TestParamInfo<WrapCase> &row) { return row.param.name; });

struct PlacementCase {
    const char *name;
    int32_t agentCount;
    bool knowsCenter;
};
const PlacementCase kPlacementCases[] = {
    { "none", 0, false },
    { "negative_count_gives_none", -3, false },
    { "seven_leave_sites_7_to_9_empty", 7, false },
    { "205_give_sites_0_to_4_one_more", 205, true },
};
void PrintTo(const PlacementCase &c, std::ostream *os)
{
    *os << c.name;
}
class Placement : public testing::TestWithParam<PlacementCase> { };

TEST_P(Placement, PutsAgentIOnSiteIMod10WithAFreshHeading)
{
    const PlacementCase &c = GetParam();
    // The first argument is the seed: the reference below reproduces the placement by seeding with
    // the same 40.
    TestWorld t(40, PanelSize { 404, 300 });
    t.parameters.values.agentCount = c.agentCount;
    t.parameters.values.agentsKnowCenter = c.knowsCenter;
    ASSERT_TRUE(t.world.Setup().isOk());

    // The sites are the first twenty draws; the headings come after the second reseed.
    RandomGenerator reference([] { return uint64_t(0); });
    reference.seed(40);
    GridPosition sites[World::SiteCount];
    for (GridPosition &site : sites) {
        site.column = reference.Random(67);
        site.row = reference.Random(50);
    }
    reference.seed(42);

    // A negative count places no agent, so -3 expects 0 agents.
    ASSERT_EQ(t.world.Agents.size(), size_t(std::max(c.agentCount, 0)));
    for (size_t i = 0; i < t.world.Agents.size(); ++i) {
        const TAgent &agent = t.world.Agents[i];
        // Agent i lives on site i mod 10. Seven agents fill sites 0..6. With 205 agents, sites
        // 0..4 hold twenty-one each and sites 5..9 twenty each.
        const GridPosition home = sites[i % 10];
        EXPECT_EQ(agent.HomeX, home.column) << i;
        EXPECT_EQ(agent.HomeY, home.row) << i;
        EXPECT_EQ(agent.CellX, home.column) << i;
        EXPECT_EQ(agent.CellY, home.row) << i;
        EXPECT_EQ(agent.PixelX, home.column * 6 + 3) << i;
        EXPECT_EQ(agent.PixelY, home.row * 6 + 3) << i;
        // Every agent is given the center (34, 25) whether it knows it or not; only KnowsCenter
        // follows agentsKnowCenter.
        EXPECT_EQ(agent.CenterX, 34) << i;
        EXPECT_EQ(agent.CenterY, 25) << i;
        EXPECT_EQ(agent.KnowsCenter, c.knowsCenter ? 1 : 0) << i;
        EXPECT_TRUE(agent.Outbound) << i;
        EXPECT_EQ(agent.Radius, 2) << i;
        // Each agent's heading must equal the reference's next draw, so the loop order must match
        // the agent order.
        EXPECT_EQ(agent.Heading, reference.Random(360)) << i;
        EXPECT_EQ(agent.StepX, 0) << i;
        EXPECT_EQ(agent.StepY, 0) << i;
        EXPECT_EQ(agent.ViewSum, 0) << i;
        EXPECT_TRUE(agent.ViewCells.empty()) << i;
    }

    // Without agents the steps still evaporate, count and plot.
    ASSERT_TRUE(t.world.DoStep().isOk());
    EXPECT_EQ(t.world.StepCount, 1);
    // (0, 0) has no agent, so its 5 comes from evaporation alone: the same 5 an untouched cell
    // shows after one default step.
    EXPECT_EQ(t.world.cell(0, 0).Mark, 5);
}
INSTANTIATE_TEST_SUITE_P(Cases, Placement, testing::ValuesIn(kPlacementCases),
    [](const testing::TestParamInfo<PlacementCase> &row) { return row.param.name; });

// A heading, the view sum expected after one default step, the ranges asked of the scripted random
// source in order, and the cell step taken.
struct DefaultsCase {
    const char *name;
    int32_t heading;
    int32_t viewSum;
    std::vector<int32_t> askedRanges; // which strategy drew
    Offset step;
};
const DefaultsCase kDefaultsCases[] = {
    { "three_cells_at_the_threshold_walk", 0, 15, { 46, 2 }, { 1, 0 } },
    { "two_cells_at_heading_68_walk", 68, 10, { 46, 2 }, { 0, 1 } },
    { "four_cells_at_heading_338_climb_to_the_first", 338, 20, { 26, 2 }, { 0, -1 } },
};
void PrintTo(const DefaultsCase &c, std::ostream *os)
{
    *os << c.name;
}
class UntouchedGroundWithDefaults : public testing::TestWithParam<DefaultsCase> { };

TEST_P(UntouchedGroundWithDefaults, SmellsFivePerViewCell)
{
    // Default parameters: the first step takes every mark from 10 to 5 before the agent sniffs;
    // the sniff threshold is 15 and hill climbing is on.
    const DefaultsCase &c = GetParam();
    // ScriptedWorld records each range asked of its random source and answers with the scripted
    // draws.
    ScriptedWorld s;
    s.parameters.values.agentCount = 0;
    ASSERT_TRUE(s.world.Setup().isOk());
    TAgent &agent = s.addAgent(20, 20);
    agent.Heading = c.heading;
    // Setup's own requests are dropped so that only this step's requests are compared.
    s.random.askedRanges.clear();
    // Both requests this step are answered with 0.
    s.random.draws = { 0, 0 };
    ASSERT_TRUE(s.world.DoStep().isOk());
    // The sum is 5 per view cell: heading 0 sees 3 cells (15), 68 sees 2 (10) and 338 sees 4 (20).
    // A sum of 15 equals the threshold and still walks, asking for 46 then 2. Only 20, above the
    // threshold, climbs, asking for 26 then 2, and with draw 0 it takes the first cell, one row
    // up.
    EXPECT_EQ(agent.ViewSum, c.viewSum);
    EXPECT_EQ(s.random.askedRanges, c.askedRanges);
    EXPECT_EQ(agent.CellX, 20 + c.step.dx);
    EXPECT_EQ(agent.CellY, 20 + c.step.dy);
}
INSTANTIATE_TEST_SUITE_P(Cases, UntouchedGroundWithDefaults, testing::ValuesIn(kDefaultsCases),
    [](const testing::TestParamInfo<DefaultsCase> &row) { return row.param.name; });

} // namespace
