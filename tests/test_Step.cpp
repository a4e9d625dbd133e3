#include "Pixels.h"
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

const Pixel kWhite = rgb(255, 255, 255);
const Pixel kGreen = rgb(0, 128, 0);

struct StepOrderCase {
    const char *name;
    bool diffuse;
    int32_t leftCellMark; // the cell the agent left, after the step
    int32_t rightNeighbourMark;
};
const StepOrderCase kStepOrderCases[] = {
    // Off: the deposit waits, whole, for the next step's evaporation.
    { "deposit_kept_whole_without_diffusion", false, 55, 5 },
    // On: diffused in the same step. The left cell's neighbours are all 5: 40 / 8 * 0.5 -> 2;
    // its right neighbour has the 55 among its own: 90 / 8 = 11.25 -> 11, * 0.5 -> 6.
    { "deposit_diffused_in_the_same_step", true, 2, 6 },
};
void PrintTo(const StepOrderCase &c, std::ostream *os)
{
    *os << c.name;
}
class StepOrder : public testing::TestWithParam<StepOrderCase> { };

TEST_P(StepOrder, DrawsBeforeTheAgentsMoveAndDiffusesAfter)
{
    // A returning agent on (10, 10) heads left for home; marks 5 neither evaporate nor change by
    // the step's first pass.
    const StepOrderCase &c = GetParam();
    TestWorld t;
    t.buildEmpty(6, 5);
    t.parameters.values.angleThreshold = 0;
    t.parameters.values.sniffThreshold = std::numeric_limits<int32_t>::max();
    t.parameters.values.visibilityThreshold = 0;
    t.parameters.values.diffuseOn = c.diffuse;
    TAgent &agent = addAgent(t.world, 10, 10);
    agent.HomeX = 2;
    agent.Outbound = false;
    ASSERT_TRUE(t.world.DoStep().isOk());

    EXPECT_EQ(t.world.StepCount, 1);
    EXPECT_EQ(agent.CellX, 9);
    EXPECT_EQ(t.world.cell(10, 10).Mark, c.leftCellMark);
    EXPECT_EQ(t.world.cell(11, 10).Mark, c.rightNeighbourMark);
    // The picture: the cell as the field update left it, before the deposit, and the agent
    // where it stood when the step began (pixel 63), not where it went (pixel 57).
    EXPECT_EQ(t.layers.cellImage().pixel(60, 60), rgb(250, 250, 250));
    EXPECT_EQ(t.layers.agentImage().pixel(63, 63), kGreen);
    EXPECT_EQ(t.layers.agentImage().pixel(57, 63), kWhite);
}
INSTANTIATE_TEST_SUITE_P(Cases, StepOrder, testing::ValuesIn(kStepOrderCases),
    [](const testing::TestParamInfo<StepOrderCase> &row) { return row.param.name; });

struct FailedReadCase {
    const char *name;
    bool diffuse;
    int32_t markAfter; // of a fresh world's cells: evaporated, but not diffused
};
const FailedReadCase kFailedReadCases[] = {
    { "field_already_evaporated", false, 5 },
    { "diffusion_skipped", true, 10 },
};
void PrintTo(const FailedReadCase &c, std::ostream *os)
{
    *os << c.name;
}
class StepWithUnreadableMarkStrength : public testing::TestWithParam<FailedReadCase> { };

TEST_P(StepWithUnreadableMarkStrength, StopsBeforeAnyAgentMoves)
{
    const FailedReadCase &c = GetParam();
    TestWorld t;
    t.parameters.values.agentCount = 3;
    t.parameters.values.diffuseOn = c.diffuse;
    ASSERT_TRUE(t.world.Setup().isOk());
    const TAgent before = t.world.Agents[0];
    t.parameters.badMarkStrengthText = "5O";

    const Outcome outcome = t.world.DoStep();
    ASSERT_FALSE(outcome.isOk());
    EXPECT_EQ(outcome.message(), "'5O' is not a valid integer value.");
    EXPECT_EQ(t.world.StepCount, 0);
    EXPECT_EQ(t.world.Agents[0].CellX, before.CellX);
    EXPECT_EQ(t.world.Agents[0].CellY, before.CellY);
    EXPECT_EQ(t.world.Agents[0].Heading, before.Heading);
    EXPECT_EQ(t.chart.items().size(), 2u) << "the count was plotted";
    for (const TCell &cell : t.world.Cells)
        ASSERT_EQ(cell.Mark, c.markAfter);
}
INSTANTIATE_TEST_SUITE_P(Cases, StepWithUnreadableMarkStrength, testing::ValuesIn(kFailedReadCases),
    [](const testing::TestParamInfo<FailedReadCase> &row) { return row.param.name; });

struct FailedSetupCase {
    const char *name;
    const char *badCellSize;
    int32_t cellSize;
    const char *badAgentCount;
    const char *message; // empty: any message
    bool worldBuilt; // cells, sites and center, but no agents
};
const FailedSetupCase kFailedSetupCases[] = {
    { "agent_count_not_a_number", nullptr, 6, "abc", "'abc' is not a valid integer value.", true },
    { "cell_size_not_a_number", "", 6, nullptr, "'' is not a valid integer value.", false },
    { "cell_size_0", nullptr, 0, nullptr, "", false },
    { "cell_size_11", nullptr, 11, nullptr, "", false },
};
void PrintTo(const FailedSetupCase &c, std::ostream *os)
{
    *os << c.name;
}
class FailedSetup : public testing::TestWithParam<FailedSetupCase> { };

TEST_P(FailedSetup, StopsWhereTheReadFailed)
{
    const FailedSetupCase &c = GetParam();
    TestWorld t;
    t.parameters.values.cellSize = 8;
    ASSERT_TRUE(t.world.Setup().isOk());
    t.world.Teardown();

    t.parameters.values.cellSize = c.cellSize;
    if (c.badCellSize)
        t.parameters.badCellSizeText = c.badCellSize;
    if (c.badAgentCount)
        t.parameters.badAgentCountText = c.badAgentCount;
    const Outcome outcome = t.world.Setup();
    ASSERT_FALSE(outcome.isOk());
    if (*c.message)
        EXPECT_EQ(outcome.message(), c.message);
    else
        EXPECT_FALSE(outcome.message().empty());

    EXPECT_EQ(t.world.exists(), c.worldBuilt);
    EXPECT_TRUE(t.world.Agents.empty());
    if (c.worldBuilt) {
        EXPECT_EQ(t.world.GridCols, 67);
        EXPECT_EQ(t.world.Cells.size(), size_t(67 * 67));
        EXPECT_TRUE(t.world.cell(34, 34).IsCenter);
    } else {
        EXPECT_EQ(t.world.CellSize, 8) << "the geometry of the last world stays";
        EXPECT_TRUE(t.world.Cells.empty());
    }
    // A world that is not fully built is never stepped; one without agents steps as usual.
    ASSERT_TRUE(t.world.DoStep().isOk());
    EXPECT_EQ(t.world.StepCount, c.worldBuilt ? 1 : 0);
}
INSTANTIATE_TEST_SUITE_P(Cases, FailedSetup, testing::ValuesIn(kFailedSetupCases),
    [](const testing::TestParamInfo<FailedSetupCase> &row) { return row.param.name; });

TEST(Teardown, ReleasesTheWorldAndKeepsGeometryAndLastCount)
{
    TestWorld t;
    t.parameters.values.evaporationPercent = 0;
    t.parameters.values.visibilityThreshold = 0;
    ASSERT_TRUE(t.world.Setup().isOk());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(t.world.DoStep().isOk());
    t.world.Teardown();

    EXPECT_FALSE(t.world.exists());
    EXPECT_EQ(t.world.StepCount, 0);
    EXPECT_TRUE(t.world.Agents.empty());
    EXPECT_TRUE(t.world.Cells.empty());
    EXPECT_TRUE(t.world.NeighbourSums.empty());
    EXPECT_FALSE(t.layers.exist());
    EXPECT_EQ(t.world.CellSize, 6);
    EXPECT_EQ(t.world.GridCols, 67);
    EXPECT_EQ(t.world.PreviousSum, 67 * 67);

    const size_t chartItems = t.chart.items().size();
    ASSERT_TRUE(t.world.DoStep().isOk());
    EXPECT_EQ(t.world.StepCount, 0);
    EXPECT_EQ(t.chart.items().size(), chartItems);
}

} // namespace
