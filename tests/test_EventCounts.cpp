// The events that a world counts between recorded rows, against the agents' states before and
// after each step, and the stop conditions that end a run.
#include "StopCondition.h"
#include "TestWorld.h"
#include "TrailMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

// What the events of an interval should be, worked out from the agents alone: an agent arrives
// at the center when it was outbound before the step and stands returning on a center cell
// after it; at home when it stands returning on its home cell after the step (its next turn
// sets it outbound, so it never stays).
struct LiteralEvents {
    // Per agent, the step of its last arrival at the center or at home, or -1 before any;
    // idleAgents measures idleness from it.
    std::vector<int64_t> lastArrival;
    // Per agent, the step of its last home arrival, starting at -1, so a first round trip that
    // ends at step 9 counts 9 - (-1) = 10 steps.
    std::vector<int64_t> lastHome;
    int64_t centerArrivals = 0;
    int64_t homeArrivals = 0;
    int64_t roundTrips = 0;
    int64_t roundTripSteps = 0;
    // One count per site, with agent i counted for site i % SiteCount; restart leaves it alone, so
    // it sums the whole run.
    std::vector<int64_t> siteTrips = std::vector<int64_t>(World::SiteCount, 0);

    explicit LiteralEvents(size_t agents)
        : lastArrival(agents, -1)
        , lastHome(agents, -1)
    {
    }
    // wasOutbound must be taken before DoStep, and step is the zero-based index of the step just
    // done.
    void afterStep(const World &world, const std::vector<bool> &wasOutbound, int64_t step)
    {
        for (size_t i = 0; i < world.Agents.size(); ++i) {
            const TAgent &agent = world.Agents[i];
            const bool atHome = agent.CellX == agent.HomeX && agent.CellY == agent.HomeY;
            const bool onCenter = world.cell(agent.CellX, agent.CellY).IsCenter;
            // An agent already returning that stays on a center cell does not arrive again, since
            // it was not outbound before the step.
            const bool arrivedAtCenter = wasOutbound[i] && onCenter && !agent.Outbound;
            // Unlike a center arrival, this does not look at wasOutbound, because an agent never
            // stays returning on its home cell for a second step.
            const bool arrivedHome = !agent.Outbound && atHome;
            centerArrivals += arrivedAtCenter ? 1 : 0;
            if (arrivedAtCenter || arrivedHome)
                lastArrival[i] = step;
            if (arrivedHome) {
                ++homeArrivals;
                ++roundTrips;
                roundTripSteps += step - lastHome[i];
                lastHome[i] = step;
                ++siteTrips[i % World::SiteCount];
            }
        }
    }
    // Only the interval's counts are cleared; lastArrival, lastHome and siteTrips run on across
    // rows, as idleness and round-trip lengths span intervals.
    void restart() { centerArrivals = homeArrivals = roundTrips = roundTripSteps = 0; }
    // An agent counts as idle once step - last >= idleSteps; one that never arrived has last -1,
    // so with idleSteps 50 it is idle from step 49 on, since 49 - (-1) = 50.
    int64_t idleAgents(int64_t step, int64_t idleSteps) const
    {
        int64_t idle = 0;
        for (const int64_t last : lastArrival)
            idle += step - last >= idleSteps ? 1 : 0;
        return idle;
    }
};

struct IntervalCase {
    const char *name;
    int32_t every;
    bool knowsCenter;
};
void PrintTo(const IntervalCase &c, std::ostream *os)
{
    *os << c.name;
}
// 400 steps in every case, so one_row_at_the_end takes a single row after the last step.
const IntervalCase kIntervalCases[] = { { "every_step", 1, false }, { "every_7", 7, false },
    { "every_50_knowing_the_center", 50, true }, { "one_row_at_the_end", 400, false } };

class EventIntervals : public testing::TestWithParam<IntervalCase> { };

TEST_P(EventIntervals, SumTheEventsOfEveryStepSinceTheLastRow)
{
    const IntervalCase &c = GetParam();
    TestWorld w(5);
    w.parameters.values.agentsKnowCenter = c.knowsCenter;
    w.parameters.values.evaporationPercent = 10;
    ASSERT_TRUE(w.world.Setup().isOk());
    // Counting is switched on before the first step, so the first interval starts with the run.
    w.world.setEventsCounted(true);
    LiteralEvents literal(w.world.Agents.size());
    int64_t rows = 0;
    int64_t roundTripsSeen = 0;
    std::vector<bool> wasOutbound(w.world.Agents.size());
    // The outbound flags are copied before each step, because afterStep compares them with the
    // states after it.
    for (int64_t step = 0; step < 400; ++step) {
        for (size_t i = 0; i < w.world.Agents.size(); ++i)
            wasOutbound[i] = w.world.Agents[i].Outbound;
        ASSERT_TRUE(w.world.DoStep(StepPicture::Hidden).isOk());
        literal.afterStep(w.world, wasOutbound, step);
        // A row follows each step whose count (step + 1) is a multiple of every; with every 7,
        // rows follow steps 6, 13, … 398.
        if ((step + 1) % c.every != 0)
            continue;
        SCOPED_TRACE("step " + std::to_string(step));
        const TrailMeasures m = measureWorld(w.world, nullptr);
        EXPECT_EQ(m.tally.centerArrivals, literal.centerArrivals);
        EXPECT_EQ(m.tally.homeArrivals, literal.homeArrivals);
        EXPECT_EQ(m.tally.roundTrips, literal.roundTrips);
        EXPECT_EQ(m.tally.roundTripSteps, literal.roundTripSteps);
        EXPECT_EQ(m.tally.idleAgents, literal.idleAgents(step, w.world.idleSteps()));
        // The mean round-trip length is taken by name from the measures; with no trip ended in the
        // interval it must be NaN, not 0.
        const double mean = measureValue(m, "round_trip_steps").value();
        if (literal.roundTrips == 0)
            EXPECT_TRUE(std::isnan(mean));
        else
            EXPECT_NEAR(mean, double(literal.roundTripSteps) / double(literal.roundTrips), 0.005);
        // This is added before the restart below clears the interval's trips.
        roundTripsSeen += literal.roundTrips;
        // The world and the literal count restart together, so both intervals cover the same
        // steps.
        w.world.restartEventInterval();
        literal.restart();
        ++rows;
    }
    // Integer division: with every 7 this gives 57 rows, and step 399 falls in no row.
    EXPECT_EQ(rows, 400 / c.every);
    EXPECT_GT(roundTripsSeen, 0) << "the run is too short to test the round trips";
    // Checked once at the end, because site trips are summed over the whole run and are never
    // restarted.
    EXPECT_EQ(w.world.siteTrips(), literal.siteTrips);
}

INSTANTIATE_TEST_SUITE_P(Cases, EventIntervals, testing::ValuesIn(kIntervalCases),
    [](const testing::TestParamInfo<IntervalCase> &row) { return row.param.name; });

TEST(EventIntervals, LeaveTheStepAloneWhenNotCounted)
{
    // Without counting, the measures are the last step's own, as they always were.
    TestWorld counted(3);
    // This world never counts events and serves as the reference for the counted one.
    TestWorld plain(3);
    ASSERT_TRUE(counted.world.Setup().isOk());
    ASSERT_TRUE(plain.world.Setup().isOk());
    counted.world.setEventsCounted(true);
    for (int step = 0; step < 200; ++step) {
        ASSERT_TRUE(counted.world.DoStep(StepPicture::Hidden).isOk());
        ASSERT_TRUE(plain.world.DoStep(StepPicture::Hidden).isOk());
        const StepMeasures a = counted.world.stepMeasures();
        const StepMeasures b = plain.world.stepMeasures();
        // The counted world restarts its interval after every step, so its interval measures must
        // equal the plain world's single-step ones.
        ASSERT_EQ(a.centerArrivals, b.centerArrivals) << step;
        ASSERT_EQ(a.homeArrivals, b.homeArrivals) << step;
        // Without counting, no round trip is ever reported.
        ASSERT_EQ(b.roundTrips, 0);
        counted.world.restartEventInterval();
    }
    // Counting changes nothing in the simulation.
    const auto &a = counted.world.Cells.Mark;
    const auto &b = plain.world.Cells.Mark;
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin()));
}

struct ParseCase {
    const char *name;
    const char *text;
    size_t terms; // 0: refused
    const char *message; // the start of the refusal
};
void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}
// Positions in the messages are 1-based character indices; in "count >=" the end lies at 9, after
// five letters, a space and the two signs.
const ParseCase kParseCases[] = {
    { "one_comparison", "sites_joined >= 10", 1, "" },
    { "no_spaces", "sites_joined>=10", 1, "" },
    { "two_joined", "sites_joined >= 10 and trail_cells<500.5", 2, "" },
    { "every_sign", "count<1 and count<=1 and count==1 and count!=1 and count>1 and count>=1", 6,
        "" },
    { "negative_and_exponent", "mark_total > -1e3", 1, "" },
    { "unknown_measure", "sites >= 3", 0, "at character 1: unknown measure 'sites'" },
    { "missing_comparison", "sites_joined 3", 0, "at character 14: expected a comparison" },
    { "missing_number", "count >=", 0,
        "at character 9: expected a number after '>=', found the end" },
    { "word_for_number", "count >= ten", 0, "at character 10: expected a number" },
    { "number_run_into_word", "count >= 3and count < 5", 0, "at character 10: expected a number" },
    { "or_is_not_and", "count > 1 or count < 5", 0,
        "at character 11: expected 'and' or the end after a comparison, found 'or'" },
    { "dangling_and", "count > 1 and", 0, "at character 14: expected a measure, found the end" },
    { "empty", "", 0, "at character 1: expected a measure" },
    { "infinite_number", "count < inf", 0, "at character 9: expected a number" },
};

class StopConditions : public testing::TestWithParam<ParseCase> { };

TEST_P(StopConditions, AreReadOrRefusedWithThePlace)
{
    const ParseCase &c = GetParam();
    const Result<StopCondition> parsed = StopCondition::parse(c.text);
    if (c.terms == 0) {
        ASSERT_FALSE(parsed.isOk());
        // rfind with position 0 succeeds only at 0, so this checks that the message starts with
        // the expected text.
        EXPECT_EQ(parsed.message().rfind(c.message, 0), 0u) << parsed.message();
    } else {
        ASSERT_TRUE(parsed.isOk()) << parsed.message();
        // There is one term for each comparison joined by 'and'.
        EXPECT_EQ(parsed.value().terms().size(), c.terms);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StopConditions, testing::ValuesIn(kParseCases),
    [](const testing::TestParamInfo<ParseCase> &row) { return row.param.name; });

TEST(StopConditions, HoldOnlyWhenEveryComparisonDoes)
{
    // The other measures keep their defaults, which leaves no round trip ended.
    TrailMeasures m;
    m.tally.count = 5;
    m.network.sitesJoined = 10;
    const auto holds = [&](const char *text) {
        return StopCondition::parse(text).value().holds(m);
    };
    EXPECT_TRUE(holds("sites_joined >= 10"));
    EXPECT_FALSE(holds("sites_joined > 10"));
    // The second term holds because 5 < 5.5.
    EXPECT_TRUE(holds("sites_joined == 10 and count < 5.5"));
    EXPECT_FALSE(holds("sites_joined == 10 and count != 5"));
    // No round trip ended: the mean is not a number, and no comparison of it holds.
    EXPECT_FALSE(holds("round_trip_steps < 1000"));
    // Unlike a plain double comparison, where NaN != 0 is true, the condition refuses this too.
    EXPECT_FALSE(holds("round_trip_steps != 0"));
    // Only conditions naming a network or mark measure ask for it, so a run can skip those
    // measures otherwise.
    EXPECT_TRUE(StopCondition::parse("sites_joined >= 1").value().needsNetwork());
    EXPECT_FALSE(StopCondition::parse("home_arrivals >= 1").value().needsNetwork());
    EXPECT_TRUE(StopCondition::parse("count > 0 and mark_total > 1").value().needsMarks());
}

} // namespace
