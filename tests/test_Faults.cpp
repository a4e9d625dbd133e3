// The three faults mended in the engine: marks saturate instead of overflowing, the view's
// total is formed in 64 bits and stored saturated, and an agent count beyond what memory holds
// is refused like an unreadable one.
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();

// Each agent leaves (10, 10) while returning and lays strength on it, so the expected mark is
// markBefore plus agents × strength, capped at the largest.
struct SaturationCase {
    const char *name;
    int32_t markBefore;
    int32_t agents; // returning, all leaving (10, 10)
    int32_t strength;
    int32_t markAfter;
};
// 1000 + 3 × 100 = 1300; kLargest - 10 + 50 would pass the largest int32 and stops there instead.
const SaturationCase kSaturationCases[] = {
    { "adds_normally_far_below", 1000, 3, 100, 1300 },
    { "reaches_the_largest_exactly", kLargest - 50, 1, 50, kLargest },
    { "stops_at_the_largest", kLargest - 10, 1, 50, kLargest },
    { "many_agents_on_a_saturated_cell", kLargest, 100, 100, kLargest },
};
void PrintTo(const SaturationCase &c, std::ostream *os)
{
    *os << c.name;
}
class MarkSaturation : public testing::TestWithParam<SaturationCase> { };

TEST_P(MarkSaturation, DepositsStopAtTheLargest32BitMark)
{
    const SaturationCase &c = GetParam();
    TestWorld t;
    t.buildEmpty(6, 5);
    t.parameters.values.angleThreshold = 0;
    // One view cell, and a threshold that no view sum can exceed, so the smell never steers the
    // agents.
    t.parameters.values.sniffThreshold = kLargest;
    t.parameters.values.markStrength = c.strength;
    t.world.cell(10, 10).Mark = c.markBefore;
    for (int32_t i = 0; i < c.agents; ++i) {
        TAgent &agent = addAgent(t.world, 10, 10);
        // A home off (10, 10) keeps each agent from standing at home, so every one of them is
        // returning and marks the cell it leaves.
        agent.HomeX = 20;
        agent.Outbound = false;
    }
    // Only the move runs here, so no evaporation or diffusion alters the deposits.
    ASSERT_TRUE(t.world.MoveAgents().isOk());
    EXPECT_EQ(t.world.cell(10, 10).Mark, c.markAfter);
}
INSTANTIATE_TEST_SUITE_P(Cases, MarkSaturation, testing::ValuesIn(kSaturationCases),
    [](const testing::TestParamInfo<SaturationCase> &row) { return row.param.name; });

struct SaturatedFieldCase {
    const char *name;
    bool diffuse;
    int32_t evaporationPercent;
    int32_t markAfter;
};
// Half of 2147483647 is 1073741823.5, and it rounds to the even 1073741824.
const SaturatedFieldCase kSaturatedFieldCases[] = {
    { "evaporates", false, 50, kLargest - 5 }, { "diffuses_undamped", true, 0, kLargest },
    { "diffuses_halved_to_even", true, 50, 1073741824 }, // 1073741823.5
};
void PrintTo(const SaturatedFieldCase &c, std::ostream *os)
{
    *os << c.name;
}
class SaturatedField : public testing::TestWithParam<SaturatedFieldCase> { };

TEST_P(SaturatedField, FollowsEveryOtherRule)
{
    // Agents walk a field of saturated marks, laying more on it, for a whole step.
    const SaturatedFieldCase &c = GetParam();
    TestWorld t;
    // Every cell of the 67 × 67 grid starts at the largest mark.
    t.buildEmpty(6, kLargest);
    t.parameters.values.diffuseOn = c.diffuse;
    t.parameters.values.evaporationPercent = c.evaporationPercent;
    t.parameters.values.angleThreshold = 157; // eight view cells
    for (int32_t i = 0; i < 20; ++i) {
        // Twenty returning agents on row 10, columns 10 to 29, all deposit on cells that are
        // already saturated.
        TAgent &agent = addAgent(t.world, 10 + i, 10);
        agent.Outbound = false;
    }
    ASSERT_TRUE(t.world.DoStep().isOk());
    // Every cell is still counted as marked after the step.
    EXPECT_EQ(t.world.lastMarkedCellCount(), 67 * 67);
    // Cell (40, 40) lies away from the agents' row, so only evaporation or diffusion changes it.
    EXPECT_EQ(t.world.cell(40, 40).Mark, c.markAfter);
    EXPECT_EQ(t.world.cell(40, 40).GrayValue, 0);
    for (const TAgent &agent : t.world.Agents)
        EXPECT_EQ(agent.ViewSum, kLargest);
}
INSTANTIATE_TEST_SUITE_P(Cases, SaturatedField, testing::ValuesIn(kSaturatedFieldCases),
    [](const testing::TestParamInfo<SaturatedFieldCase> &row) { return row.param.name; });

// The quotient is formed in extended precision, scaled to percent and stored as a double, as
// sniffing does.
double shareOf(int64_t mark, int64_t total)
{
    return static_cast<double>(Extended(mark) / Extended(total) * 100);
}

TEST(ViewSum, IsSaturatedWhileTheSharesComeFromThe64BitTotal)
{
    TestWorld t;
    t.buildEmpty(6, 5);
    TAgent &agent = addAgent(t.world, 30, 30);
    agent.Heading = 68; // the view cells (1, 1) and (0, 1)
    t.world.cell(31, 31).Mark = kLargest;
    t.world.cell(30, 31).Mark = 1;
    t.world.Sniff(0);

    EXPECT_EQ(agent.ViewSum, kLargest);
    ASSERT_EQ(t.world.viewShares(0).size(), 2u);
    // The true total is 2147483648, one past int32, so the shares come from it and not from the
    // saturated ViewSum.
    const int64_t total = int64_t(kLargest) + 1;
    EXPECT_EQ(t.world.viewShares(0)[0], shareOf(kLargest, total));
    EXPECT_EQ(t.world.viewShares(0)[1], shareOf(1, total));
    // 2147483647 / 2147483648 × 100 is just under 100.
    EXPECT_GT(t.world.viewShares(0)[0], 99.99);

    // The saturated sum is far above any sniff threshold: the smell leads.
    ScriptedRandom random;
    random.draws = { 0, 0 };
    // Hill climbing with no wiggle and a sniff threshold of 100: the saturated sum exceeds it, so
    // the larger share at (1, 1) sets the step.
    agent.ChangeHeading(random, 45, 0, 2, 100, t.world.viewShares(0));
    EXPECT_EQ(agent.StepX, 1);
    EXPECT_EQ(agent.StepY, 1);
}

TEST(ViewSum, EightSaturatedCellsShareEqually)
{
    TestWorld t;
    t.buildEmpty(6, kLargest);
    t.parameters.values.angleThreshold = 157;
    TAgent &agent = addAgent(t.world, 30, 30);
    t.world.Sniff(0);
    EXPECT_EQ(agent.ViewSum, kLargest);
    ASSERT_EQ(t.world.viewShares(0).size(), 8u);
    // Eight equal marks give each cell exactly one eighth, 12.5 percent, even though their 64-bit
    // total exceeds int32.
    for (const double share : t.world.viewShares(0))
        EXPECT_EQ(share, 12.5);
}

struct AgentLimitCase {
    const char *name;
    int32_t agentCount;
    bool accepted;
};
const AgentLimitCase kAgentLimitCases[] = {
    { "at_the_limit", Limits::kMaxAgentCount, true },
    { "one_past_the_limit", Limits::kMaxAgentCount + 1, false },
    { "two_billion", 2000000000, false },
};
void PrintTo(const AgentLimitCase &c, std::ostream *os)
{
    *os << c.name;
}
class AgentCountLimit : public testing::TestWithParam<AgentLimitCase> { };

TEST_P(AgentCountLimit, RefusesCountsBeyondTheLimitWithAClearMessage)
{
    // This keeps the limit large enough for the at_the_limit case to be a real test.
    static_assert(Limits::kMaxAgentCount >= 1000000);
    const AgentLimitCase &c = GetParam();
    TestWorld t;
    t.parameters.values.agentCount = c.agentCount;
    const Outcome outcome = t.world.Setup();
    ASSERT_EQ(outcome.isOk(), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(t.world.Agents.size(), size_t(c.agentCount));
        return;
    }
    // Handled like an unreadable count: the world stands, without agents, and runs.
    EXPECT_NE(outcome.message().find(std::to_string(c.agentCount)), std::string::npos)
        << outcome.message();
    EXPECT_NE(outcome.message().find(std::to_string(Limits::kMaxAgentCount)), std::string::npos)
        << outcome.message();
    EXPECT_TRUE(t.world.exists());
    EXPECT_TRUE(t.world.Agents.empty());
    // The grid is still built, 67 × 67 cells, even when the agents are refused.
    EXPECT_EQ(t.world.Cells.size(), size_t(67 * 67));
    ASSERT_TRUE(t.world.DoStep().isOk());
    // A step runs on the world without agents and advances the count.
    EXPECT_EQ(t.world.StepCount, 1);
}
INSTANTIATE_TEST_SUITE_P(Cases, AgentCountLimit, testing::ValuesIn(kAgentLimitCases),
    [](const testing::TestParamInfo<AgentLimitCase> &row) { return row.param.name; });

} // namespace
