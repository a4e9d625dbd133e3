/*
 * Tests TAgent's heading and step logic by driving it with a ScriptedRandom, which hands out the
 * listed draws in order and records each range it is asked for. Each test sets agent fields
 * directly, calls randomWalk, ChangeHeading, rouletteWheel or hillClimbing, then checks three
 * things: the order of requested ranges, the resulting Heading, and the step read from StepX and
 * StepY. The parameterised suites keep their rows in case tables. Each row's name field names the
 * generated test through the name lambda and appears in failure output through PrintTo.
 * expectedStep is the reference mapping from heading to step that the random-walk tests compare
 * against.
 */
#include "TAgent.h"
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

// The step that a heading of 0..360 gives, by ranges of headings; each boundary heading belongs
// to the range above it, because pi is taken a little larger than it is.
Offset expectedStep(int32_t heading)
{
    // Ranges are searched in ascending order, so the first one whose last heading is not below the
    // heading wins. For example, 30 fails 29 and passes 59, giving (1, 1).
    struct Range {
        int32_t last;
        Offset step;
    };
    const Range ranges[] = { { 29, { 1, 0 } }, { 59, { 1, 1 } }, { 119, { 0, 1 } },
        { 149, { -1, 1 } }, { 209, { -1, 0 } }, { 239, { -1, -1 } }, { 299, { 0, -1 } },
        { 329, { 1, -1 } }, { 360, { 1, 0 } } };
    for (const Range &range : ranges) {
        if (heading <= range.last)
            return range.step;
    }
    // Only a heading above 360 gets here. Callers that test headings above 360 subtract 360 before
    // asking.
    ADD_FAILURE() << "heading " << heading << " outside 0..360";
    return {};
}

// Packs the step into an Offset so that a whole step can be compared in one EXPECT_EQ.
Offset stepOf(const TAgent &agent)
{
    return { agent.StepX, agent.StepY };
}

// A size draw of 0 makes the turn zero whatever the sign draw is. A turn range of 0 makes the
// requested ranges 1 and 2.
Offset walkStraight(int32_t heading)
{
    // A turn range of 0 keeps the heading; its two draws are taken all the same.
    ScriptedRandom random;
    random.draws = { 0, 0 };
    TAgent agent;
    agent.Heading = heading;
    agent.randomWalk(random, 0);
    EXPECT_EQ(random.askedRanges, (std::vector<int32_t> { 1, 2 }));
    EXPECT_EQ(agent.Heading, heading);
    return stepOf(agent);
}

// ASSERT_EQ stops at the first heading that disagrees, with the heading in the message.
TEST(RandomWalkStep, FollowsTheHeadingRangesFrom0To360)
{
    for (int32_t heading = 0; heading <= 360; ++heading)
        ASSERT_EQ(walkStraight(heading), expectedStep(heading)) << "heading " << heading;
}

// Headings 361..720 are checked against 1..360, so 720 must step like 360.
TEST(RandomWalkStep, RepeatsWithPeriod360Above360)
{
    // 390 gives (1, 1), 420 (0, 1), 480 (-1, 1): the same closed lower ends.
    for (int32_t heading = 361; heading <= 720; ++heading)
        ASSERT_EQ(walkStraight(heading), expectedStep(heading - 360)) << "heading " << heading;
}

// The expectation takes the positive heading's step and negates dy. For -30, expectedStep(30) is
// (1, 1), mirrored to (1, -1).
TEST(RandomWalkStep, NegativeHeadingMirrorsTheRowStep)
{
    // -30 gives (1, -1) although 330, the same direction, gives (1, 0).
    for (int32_t heading = 1; heading <= 360; ++heading) {
        const Offset positive = expectedStep(heading);
        ASSERT_EQ(walkStraight(-heading), (Offset { positive.dx, -positive.dy }))
            << "heading " << -heading;
    }
}

// Every row starts at heading 100 with a turn range of 45. The expected heading is 100 plus or
// minus size; right_full_range gives 145, which lies in 120..149 and steps (-1, 1).
struct TurnCase {
    const char *name;
    int32_t size; // draw of Random(t + 1)
    int32_t sign; // draw of Random(2): 0 turns left (minus), 1 right
    int32_t heading;
    Offset step;
};
const TurnCase kTurnCases[] = {
    { "no_turn", 0, 0, 100, { 0, 1 } },
    { "left_10", 10, 0, 90, { 0, 1 } },
    { "right_10", 10, 1, 110, { 0, 1 } },
    { "right_full_range", 45, 1, 145, { -1, 1 } },
    { "left_full_range", 45, 0, 55, { 1, 1 } },
};
// Lets gtest show the case by its name rather than as raw bytes.
void PrintTo(const TurnCase &c, std::ostream *os)
{
    *os << c.name;
}
class RandomWalkTurn : public testing::TestWithParam<TurnCase> { };

TEST_P(RandomWalkTurn, TurnsBySizeTimesSignDrawnInThatOrder)
{
    const TurnCase &c = GetParam();
    ScriptedRandom random;
    random.draws = { c.size, c.sign };
    TAgent agent;
    agent.Heading = 100;
    agent.randomWalk(random, 45);
    // A turn range of 45 asks Random(46) for the size before Random(2) for the sign.
    EXPECT_EQ(random.askedRanges, (std::vector<int32_t> { 46, 2 }));
    EXPECT_EQ(agent.Heading, c.heading);
    EXPECT_EQ(stepOf(agent), c.step);
}
// Each instance is named after its row, so names must be unique and usable as test name parts.
INSTANTIATE_TEST_SUITE_P(Cases, RandomWalkTurn, testing::ValuesIn(kTurnCases),
    [](const testing::TestParamInfo<TurnCase> &row) { return row.param.name; });

// Heading choice on a weak smell: the aim of stage 1, the random walk and the normalisation.
struct AimCase {
    const char *name;
    bool outbound;
    // An int, not a bool: rows use 0, 1 and 2, and only 1 aims at the center.
    int32_t knowsCenter;
    Offset cell, home, center;
    // The heading before ChangeHeading.
    int32_t heading;
    int32_t turnRange;
    int32_t size, sign; // the random walk's two draws
    int32_t expectedHeading;
    Offset expectedStep;
    bool expectedOutbound;
};
// The expected step follows the heading before normalisation. In below_0_adds_360, 10 - 30 = -20
// steps like the mirror of 20, which is (1, 0), and only then does the heading become 340. In
// home_turn_and_full_turn_reach_720, 360 + 180 + 180 = 720 is normalised to 360.
const AimCase kAimCases[] = {
    // atan2(-4, 7) = -29.74 degrees gives -30, which steps (1, -1); 330 itself would step (1, 0).
    { "returning_aims_home", false, 0, { 10, 10 }, { 17, 6 }, { 34, 34 }, 0, 0, 0, 0, 330,
        { 1, -1 }, false },
    { "returning_due_left_is_plus_180", false, 0, { 20, 10 }, { 10, 10 }, { 34, 34 }, 45, 0, 0, 0,
        180, { -1, 0 }, false },
    { "returning_aims_across_the_grid", false, 0, { 60, 5 }, { 0, 5 }, { 34, 34 }, 0, 0, 0, 0, 180,
        { -1, 0 }, false },
    // 300 + 180 = 480 steps (-1, 1) and is normalised to 120.
    { "home_turns_outbound_by_180", false, 0, { 5, 5 }, { 5, 5 }, { 34, 34 }, 300, 0, 0, 0, 120,
        { -1, 1 }, true },
    { "home_turn_and_full_turn_reach_720", false, 0, { 5, 5 }, { 5, 5 }, { 34, 34 }, 360, 180, 180,
        1, 360, { 1, 0 }, true },
    { "home_turn_ignores_knowing_the_center", false, 1, { 5, 5 }, { 5, 5 }, { 34, 34 }, 10, 0, 0, 0,
        190, { -1, 0 }, true },
    { "knows_center_aims_at_it", true, 1, { 30, 30 }, { 5, 5 }, { 34, 34 }, 200, 0, 0, 0, 45,
        { 1, 1 }, true },
    { "knows_center_turns_from_the_aim", true, 1, { 30, 34 }, { 5, 5 }, { 34, 34 }, 300, 45, 20, 1,
        20, { 1, 0 }, true },
    { "on_the_center_cell_aims_0", true, 1, { 34, 34 }, { 5, 5 }, { 34, 34 }, 200, 0, 0, 0, 0,
        { 1, 0 }, true },
    { "not_knowing_turns_from_its_heading", true, 0, { 30, 34 }, { 5, 5 }, { 34, 34 }, 300, 45, 20,
        1, 320, { 1, -1 }, true },
    { "knows_center_other_than_1_keeps_heading", true, 2, { 30, 30 }, { 5, 5 }, { 34, 34 }, 123, 0,
        0, 0, 123, { -1, 1 }, true },
    { "outbound_on_home_does_not_turn", true, 0, { 5, 5 }, { 5, 5 }, { 34, 34 }, 100, 0, 0, 0, 100,
        { 0, 1 }, true },
    { "below_0_adds_360", true, 0, { 30, 30 }, { 5, 5 }, { 34, 34 }, 10, 30, 30, 0, 340, { 1, 0 },
        true },
    { "exactly_0_stays_0", true, 0, { 30, 30 }, { 5, 5 }, { 34, 34 }, 10, 10, 10, 0, 0, { 1, 0 },
        true },
    { "exactly_360_stays_360", true, 0, { 30, 30 }, { 5, 5 }, { 34, 34 }, 350, 10, 10, 1, 360,
        { 1, 0 }, true },
};
void PrintTo(const AimCase &c, std::ostream *os)
{
    *os << c.name;
}
class HeadingOnWeakSmell : public testing::TestWithParam<AimCase> { };

TEST_P(HeadingOnWeakSmell, AimsThenWalksAtRandomThenNormalises)
{
    const AimCase &c = GetParam();
    ScriptedRandom random;
    random.draws = { c.size, c.sign };
    TAgent agent;
    agent.Outbound = c.outbound;
    agent.KnowsCenter = c.knowsCenter;
    agent.CellX = c.cell.dx;
    agent.CellY = c.cell.dy;
    agent.HomeX = c.home.dx;
    agent.HomeY = c.home.dy;
    agent.CenterX = c.center.dx;
    agent.CenterY = c.center.dy;
    agent.Heading = c.heading;
    // A ViewSum of 15 equals the threshold of 15 passed below. So the aim and the random walk
    // decide, not the smell, and the empty share list is never read.
    agent.ViewSum = 15;
    agent.ChangeHeading(random, c.turnRange, 25, 2, 15, ShareList {});

    // Both random-walk draws are taken in every row, including rows that keep their heading.
    EXPECT_EQ(random.askedRanges, (std::vector<int32_t> { c.turnRange + 1, 2 }));
    EXPECT_EQ(agent.Heading, c.expectedHeading);
    EXPECT_EQ(stepOf(agent), c.expectedStep);
    EXPECT_EQ(agent.Outbound, c.expectedOutbound);
}
INSTANTIATE_TEST_SUITE_P(Cases, HeadingOnWeakSmell, testing::ValuesIn(kAimCases),
    [](const testing::TestParamInfo<AimCase> &row) { return row.param.name; });

// Gives the agent its view cells, and returns their shares.
ShareList setView(
    TAgent &agent, std::initializer_list<Offset> cells, std::initializer_list<double> shares)
{
    // Clearing first lets a reused agent hold only the new cells. Cells and shares pair up by
    // index.
    agent.ViewCells.clear();
    for (const Offset cell : cells)
        agent.ViewCells.push_back(cell);
    ShareList list;
    for (const double share : shares)
        list.push_back(share);
    return list;
}

// The strategy that runs, told by the draws it takes: the random walk Random(t + 1), Random(2);
// the roulette wheel Random(100), Random(w + 1), Random(2); hill climbing Random(w + 1),
// Random(2); none at all for a selection mode other than 1 and 2.
struct StrategyCase {
    const char *name;
    int32_t viewSum;
    int32_t selectionMode;
    Offset previousStep;
    std::vector<int32_t> draws;
    std::vector<int32_t> askedRanges;
    int32_t expectedHeading;
    Offset expectedStep;
};
// With jitter range 25 each smell strategy ends by asking Random(26) and Random(2). In the
// roulette row, spin 0 picks the first cell (1, 1), so the heading is 45. Hill climbing picks 70
// over 30, which is cell (0, 1), so the heading is 90. Modes 0 and 3 take no draws and leave
// heading and step as they were.
const StrategyCase kStrategyCases[] = {
    { "sum_at_threshold_walks", 15, 2, { 0, 0 }, { 0, 0 }, { 46, 2 }, 100, { 0, 1 } },
    { "sum_above_threshold_roulette", 16, 1, { 0, 0 }, { 0, 0, 0 }, { 100, 26, 2 }, 45, { 1, 1 } },
    { "sum_above_threshold_hill_climbing", 16, 2, { 0, 0 }, { 0, 0 }, { 26, 2 }, 90, { 0, 1 } },
    { "mode_0_keeps_heading_and_last_step", 16, 0, { -1, -1 }, {}, {}, 100, { -1, -1 } },
    { "mode_0_fresh_agent_stays_put", 16, 0, { 0, 0 }, {}, {}, 100, { 0, 0 } },
    { "mode_3_is_neither", 16, 3, { 1, 0 }, {}, {}, 100, { 1, 0 } },
};
void PrintTo(const StrategyCase &c, std::ostream *os)
{
    *os << c.name;
}
class StrategyChoice : public testing::TestWithParam<StrategyCase> { };

TEST_P(StrategyChoice, WalksUpToTheSniffThresholdAndFollowsTheSmellAboveIt)
{
    const StrategyCase &c = GetParam();
    ScriptedRandom random;
    // assign copies the row's vector into ScriptedRandom's own container type.
    random.draws.assign(c.draws.begin(), c.draws.end());
    TAgent agent;
    agent.Outbound = true;
    agent.Heading = 100;
    agent.StepX = c.previousStep.dx;
    agent.StepY = c.previousStep.dy;
    // Share 30 goes with cell (1, 1) and share 70 with cell (0, 1).
    const ShareList shares = setView(agent, { { 1, 1 }, { 0, 1 } }, { 30, 70 });
    agent.ViewSum = c.viewSum;
    agent.ChangeHeading(random, 45, 25, c.selectionMode, 15, shares);

    EXPECT_EQ(random.askedRanges, c.askedRanges);
    EXPECT_EQ(agent.Heading, c.expectedHeading);
    EXPECT_EQ(stepOf(agent), c.expectedStep);
}
INSTANTIATE_TEST_SUITE_P(Cases, StrategyChoice, testing::ValuesIn(kStrategyCases),
    [](const testing::TestParamInfo<StrategyCase> &row) { return row.param.name; });

TEST(SmellGuidedChoice, ReplacesTheAimAndTheTurnAtHome)
{
    // At home the agent turns outbound, but the smell decides its heading, not the turn of 180.
    ScriptedRandom random;
    random.draws = { 0, 0 };
    TAgent agent;
    agent.Outbound = false;
    agent.Heading = 300;
    const ShareList shares = setView(agent, { { 0, 1 } }, { 100 });
    agent.ViewSum = 100;
    // A jitter range of 0 makes the jitter draws Random(1) and Random(2). The heading ends at 90
    // from cell (0, 1), not at 120 from 300 + 180.
    agent.ChangeHeading(random, 45, 0, 2, 15, shares);
    EXPECT_TRUE(agent.Outbound);
    EXPECT_EQ(agent.Heading, 90);
    EXPECT_EQ(stepOf(agent), (Offset { 0, 1 }));
}

// A share as sniffing forms it: in extended precision, stored as a double.
double shareOf(int32_t mark, int32_t total)
{
    return static_cast<double>(Extended(mark) / Extended(total) * 100);
}

struct WheelCase {
    const char *name;
    std::vector<double> shares;
    // The chosen cell is the first whose running total of shares is at least the spin. With 57 and
    // 43, spin 57 still takes cell 0 and spin 58 takes cell 1.
    int32_t spin; // the draw of Random(100)
    size_t chosen;
};
// A zero first share still has running total 0, which meets spin 0. In
// short_shares_stop_at_last_cell the total of 90 never reaches 99, yet the last cell is taken.
const WheelCase kWheelCases[] = {
    { "57_43_spin_0", { 57, 43 }, 0, 0 },
    { "57_43_spin_57", { 57, 43 }, 57, 0 },
    { "57_43_spin_58", { 57, 43 }, 58, 1 },
    { "57_43_spin_99", { 57, 43 }, 99, 1 },
    { "single_cell_spin_0", { 100 }, 0, 0 },
    { "single_cell_spin_99", { 100 }, 99, 0 },
    { "zero_first_share_still_takes_spin_0", { 0, 100 }, 0, 0 },
    { "zero_first_share_spin_1", { 0, 100 }, 1, 1 },
    { "short_shares_stop_at_last_cell", { 30, 30, 30 }, 99, 2 },
    // Marks 1, 5 and 6: the first two shares add up to just under 50 in extended precision,
    // though to exactly 50 in double precision.
    { "running_total_in_extended_precision", { shareOf(1, 12), shareOf(5, 12), shareOf(6, 12) }, 50,
        2 },
};
void PrintTo(const WheelCase &c, std::ostream *os)
{
    *os << c.name;
}
class RouletteWheel : public testing::TestWithParam<WheelCase> { };

TEST_P(RouletteWheel, StopsAtTheFirstCellWhoseRunningTotalReachesTheSpin)
{
    const WheelCase &c = GetParam();
    // No row has more than three shares, so offsets[i] stays in bounds.
    const Offset offsets[] = { { 1, 1 }, { 0, 1 }, { -1, 1 } };
    ScriptedRandom random;
    // The two trailing zeros are the jitter draws, which a jitter range of 0 asks as Random(1) and
    // Random(2).
    random.draws = { c.spin, 0, 0 };
    TAgent agent;
    ShareList shares;
    for (size_t i = 0; i < c.shares.size(); ++i) {
        agent.ViewCells.push_back(offsets[i]);
        shares.push_back(c.shares[i]);
    }
    // The second argument is the jitter range, hence the 1 among the expected ranges.
    agent.rouletteWheel(random, 0, shares);
    EXPECT_EQ(random.askedRanges, (std::vector<int32_t> { 100, 1, 2 }));
    EXPECT_EQ(stepOf(agent), offsets[c.chosen]);
}
INSTANTIATE_TEST_SUITE_P(Cases, RouletteWheel, testing::ValuesIn(kWheelCases),
    [](const testing::TestParamInfo<WheelCase> &row) { return row.param.name; });

struct HillCase {
    const char *name;
    std::vector<double> shares;
    size_t chosen;
};
// Only a strictly greater share replaces the current best, so ties keep the earlier cell, and a
// zero share loses to any positive one.
const HillCase kHillCases[] = {
    { "first_of_equal_greatest", { 40, 40, 20 }, 0 },
    { "greatest_in_the_middle", { 20, 40, 40 }, 1 },
    { "strictly_greater_wins", { 33, 33, 34 }, 2 },
    { "zero_share_never_chosen", { 0, 100 }, 1 },
    { "single_cell", { 100 }, 0 },
};
void PrintTo(const HillCase &c, std::ostream *os)
{
    *os << c.name;
}
class HillClimbing : public testing::TestWithParam<HillCase> { };

TEST_P(HillClimbing, ChoosesTheFirstGreatestShare)
{
    const HillCase &c = GetParam();
    const Offset offsets[] = { { 1, -1 }, { 1, 0 }, { 1, 1 } };
    ScriptedRandom random;
    random.draws = { 0, 0 };
    TAgent agent;
    ShareList shares;
    for (size_t i = 0; i < c.shares.size(); ++i) {
        agent.ViewCells.push_back(offsets[i]);
        shares.push_back(c.shares[i]);
    }
    agent.hillClimbing(random, 0, shares);
    EXPECT_EQ(random.askedRanges, (std::vector<int32_t> { 1, 2 }));
    EXPECT_EQ(stepOf(agent), offsets[c.chosen]);
}
INSTANTIATE_TEST_SUITE_P(Cases, HillClimbing, testing::ValuesIn(kHillCases),
    [](const testing::TestParamInfo<HillCase> &row) { return row.param.name; });

struct SteerCase {
    const char *name;
    Offset cell;
    int32_t size, sign; // the jitter's draws
    int32_t heading; // after normalisation
};
// The heading is the cell's direction in multiples of 45, turned by plus or minus the size and
// normalised, while the step stays the cell. In right_turned_left_below_0, 0 - 10 = -10 becomes
// 350.
const SteerCase kSteerCases[] = {
    // Jitter 0: one of the eight multiples of 45.
    { "right", { 1, 0 }, 0, 0, 0 },
    { "down_right", { 1, 1 }, 0, 1, 45 },
    { "down", { 0, 1 }, 0, 0, 90 },
    { "down_left", { -1, 1 }, 0, 1, 135 },
    { "left", { -1, 0 }, 0, 0, 180 },
    { "up_left", { -1, -1 }, 0, 1, 225 },
    { "up", { 0, -1 }, 0, 0, 270 },
    { "up_right", { 1, -1 }, 0, 1, 315 },
    // The jitter turns the heading but not the step.
    { "up_right_turned_left", { 1, -1 }, 10, 0, 305 },
    { "up_right_turned_right", { 1, -1 }, 25, 1, 340 },
    { "right_turned_left_below_0", { 1, 0 }, 10, 0, 350 },
    { "left_turned_right", { -1, 0 }, 25, 1, 205 },
};
void PrintTo(const SteerCase &c, std::ostream *os)
{
    *os << c.name;
}
class SmellGuidedHeading : public testing::TestWithParam<SteerCase> { };

TEST_P(SmellGuidedHeading, IsTheChosenDirectionTurnedByTheJitter)
{
    // Both strategies, each with a single view cell and a jitter range of 25.
    const SteerCase &c = GetParam();
    // Roulette needs a spin first. A spin of 99 with a single share of 100 still picks that cell,
    // so both modes must give the same result.
    for (const int32_t mode : { 1, 2 }) {
        ScriptedRandom random;
        random.draws = { c.size, c.sign };
        if (mode == 1)
            random.draws.push_front(99);
        TAgent agent;
        agent.Outbound = true;
        const ShareList shares = setView(agent, { c.cell }, { 100 });
        // 50 is above the threshold of 15, so the smell strategy runs rather than the random walk.
        agent.ViewSum = 50;
        agent.ChangeHeading(random, 45, 25, mode, 15, shares);
        // An empty draw list shows that each mode took exactly its own draws and no more.
        EXPECT_EQ(random.draws.size(), 0u) << "mode " << mode;
        EXPECT_EQ(agent.Heading, c.heading) << "mode " << mode;
        EXPECT_EQ(stepOf(agent), c.cell) << "mode " << mode;
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, SmellGuidedHeading, testing::ValuesIn(kSteerCases),
    [](const testing::TestParamInfo<SteerCase> &row) { return row.param.name; });

} // namespace
