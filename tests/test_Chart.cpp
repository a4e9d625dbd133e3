/*
 * Checks the step-count chart through a TestWorld, whose PlotSum (called via plot) and
 * Setup/DoStep feed a ChartState. The chart is then examined as a list of items, the low and high
 * of each axis, and a count of redraws. A window starts with a pen move to (0, 0), spans 1000
 * steps on the time axis and restarts every 999 steps. Red data segments join the previous step's
 * count to this one's. The count axis grows when a count nears its top. Other tests drive
 * ChartState on its own for range pushing and data-layer selection.
 */
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Axis = ChartPort::Axis;
using Kind = ChartState::Item::Kind;

// PlotSum for the given step, as UpdateField calls it.
void plot(TestWorld &t, int32_t step, int32_t count)
{
    // The step is set first because PlotSum takes its x coordinates and window restarts from
    // StepCount; the segments below end at x = step.
    t.world.StepCount = step;
    t.world.PlotSum(count);
}

// Every data segment the world plots is expected in red on layer 1.
void expectSegment(const ChartState::Item &item, double x1, double y1, double x2, double y2)
{
    EXPECT_EQ(item.kind, Kind::Segment);
    EXPECT_EQ(item.x1, x1);
    EXPECT_EQ(item.y1, y1);
    EXPECT_EQ(item.x2, x2);
    EXPECT_EQ(item.y2, y2);
    EXPECT_EQ(item.color, (Rgb { 255, 0, 0 }));
    EXPECT_EQ(item.layer, 1);
}

// A fresh window holds a pen move to (0, 0) first, a time axis from firstStep to firstStep + 1000,
// and a count axis starting at 0.
void expectFreshWindow(const ChartState &chart, double firstStep)
{
    ASSERT_FALSE(chart.items().empty());
    const ChartState::Item &penMove = chart.items().front();
    EXPECT_EQ(penMove.kind, Kind::PenMove);
    EXPECT_EQ(penMove.x1, 0);
    EXPECT_EQ(penMove.y1, 0);
    EXPECT_EQ(chart.rangeLow(Axis::Scale1X), firstStep);
    EXPECT_EQ(chart.rangeHigh(Axis::Scale1X), firstStep + 1000);
    EXPECT_EQ(chart.rangeLow(Axis::Scale1Y), 0);
}

TEST(Chart, SetupResetsItAndTheFirstStepResetsItAgain)
{
    TestWorld t;
    t.parameters.values.agentCount = 0;
    t.parameters.values.evaporationPercent = 0;
    t.parameters.values.visibilityThreshold = 0; // every cell counts: 4489
    ASSERT_TRUE(t.world.Setup().isOk());
    expectFreshWindow(t.chart, 0);
    EXPECT_EQ(t.chart.items().size(), 1u);
    // With nothing plotted yet, the count axis top is 100.
    EXPECT_EQ(t.chart.rangeHigh(Axis::Scale1Y), 100);

    // The first segment starts one step left of the time axis, at 0.
    ASSERT_TRUE(t.world.DoStep().isOk());
    expectFreshWindow(t.chart, 0);
    ASSERT_EQ(t.chart.items().size(), 2u);
    expectSegment(t.chart.items()[1], -1, 0, 0, 4489);
    // The count 4489 lies within 50 of the top 100, so the top grows to 4489 + 100 = 4589.
    EXPECT_EQ(t.chart.rangeHigh(Axis::Scale1Y), 4589);

    // A new world starts its curve from (-1, 0) again.
    ASSERT_TRUE(t.world.DoStep().isOk());
    t.world.Teardown();
    ASSERT_TRUE(t.world.Setup().isOk());
    // Setup clears PreviousSum, which is why the next curve starts from (-1, 0) rather than from
    // the last world's count.
    EXPECT_EQ(t.world.PreviousSum, 0);
    expectFreshWindow(t.chart, 0);
    EXPECT_EQ(t.chart.items().size(), 1u);
    ASSERT_TRUE(t.world.DoStep().isOk());
    expectSegment(t.chart.items()[1], -1, 0, 0, 4489);
}

TEST(Chart, RestartsEvery999StepsWithTheLastCountCarriedOver)
{
    TestWorld t;
    // Runs steps 0..2000 with counts cycling 0..39, which crosses two window restarts (at 999 and
    // 1998).
    for (int32_t step = 0; step <= 2000; ++step) {
        const int32_t count = step % 40;
        const double previous = t.world.PreviousSum;
        plot(t, step, count);
        // Items are the pen move plus one segment per step since the last restart. At step 0 that
        // is 2, at step 998 it is 1000, and at step 999 it is 2 again.
        const auto expectedItems = size_t(step % 999) + 2;
        ASSERT_EQ(t.chart.items().size(), expectedItems) << "step " << step;
        // The segment always starts at the previous step and the previous count, even on a restart
        // step, so the curve carries over into the new window.
        expectSegment(t.chart.items().back(), step - 1, previous, step, count);
        if (step % 999 == 0)
            expectFreshWindow(t.chart, step);
    }
    // Window 2 began at step 1998.
    EXPECT_EQ(t.chart.rangeLow(Axis::Scale1X), 1998);
    EXPECT_EQ(t.chart.rangeHigh(Axis::Scale1X), 2998);
}

struct GrowthCase {
    const char *name;
    std::vector<int32_t> counts; // for the steps 1, 2, ...
    std::vector<double> tops; // the count axis's top after each
};
// The rule the cases trace is that a count above top - 50 sets the top to count + 100. So 50
// against 100 stays, 51 gives 151, 170 against 220 stays, 171 gives 271, and a lower count never
// lowers the top.
const GrowthCase kGrowthCases[] = {
    { "count_50_fits", { 50 }, { 100 } },
    { "count_51_grows_to_151", { 51 }, { 151 } },
    { "grows_again_to_220", { 51, 120 }, { 151, 220 } },
    { "never_shrinks_within_a_window", { 120, 60, 0 }, { 220, 220, 220 } },
    { "grows_only_past_top_minus_50", { 120, 170, 171 }, { 220, 220, 271 } },
};
void PrintTo(const GrowthCase &c, std::ostream *os)
{
    *os << c.name;
}
class CountAxis : public testing::TestWithParam<GrowthCase> { };

TEST_P(CountAxis, GrowsToCountPlus100WhenTheCountComesWithin50OfTheTop)
{
    const GrowthCase &c = GetParam();
    TestWorld t;
    // Step 0 opens a window, so each case starts from the top of 100.
    plot(t, 0, 0);
    for (size_t i = 0; i < c.counts.size(); ++i) {
        plot(t, int32_t(i) + 1, c.counts[i]);
        EXPECT_EQ(t.chart.rangeHigh(Axis::Scale1Y), c.tops[i]) << "step " << i + 1;
        EXPECT_EQ(t.chart.rangeLow(Axis::Scale1Y), 0);
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, CountAxis, testing::ValuesIn(kGrowthCases),
    [](const testing::TestParamInfo<GrowthCase> &row) { return row.param.name; });

TEST(Chart, ResetBringsTheCountAxisBackAndAHighCountGrowsItBeforeTheSegment)
{
    TestWorld t;
    // Count 400 at step 998 grows the top to 500; the next step restarts the window.
    plot(t, 998, 400);
    ASSERT_EQ(t.chart.rangeHigh(Axis::Scale1Y), 500);

    // Each redraw shows what the chart holds at that moment: the step's segment is not yet in.
    std::vector<size_t> itemsAtRedraw;
    // Records how many items the chart holds at each redraw, to show what a redraw would paint.
    t.chart.setRedrawHandler([&] { itemsAtRedraw.push_back(t.chart.items().size()); });
    // At step 999 the window restarts and the count axis returns to its starting top. The count 80
    // then exceeds 100 - 50, so the top becomes 180 before the segment is appended.
    plot(t, 999, 80);
    expectFreshWindow(t.chart, 999);
    EXPECT_EQ(t.chart.rangeHigh(Axis::Scale1Y), 180);
    ASSERT_EQ(t.chart.items().size(), 2u);
    expectSegment(t.chart.items()[1], 998, 400, 999, 80);
    // Four range changes of the reset, the growth, and the selection of the data layer.
    EXPECT_EQ(itemsAtRedraw, (std::vector<size_t>(6, 1)));

    itemsAtRedraw.clear();
    plot(t, 1000, 10);
    // A plain step within a window gives a single redraw, taken after its segment is in.
    EXPECT_EQ(itemsAtRedraw, (std::vector<size_t> { 2 }));
}

struct RangeCase {
    const char *name;
    bool setsLow;
    double value;
    double low, high; // afterwards; the range was 0..100
};
// The third case expects a gap of only 0.5e-10 below high to be pushed as well. The two "onto"
// cases show that the end not being set moves, up for a low and down for a high.
const RangeCase kRangeCases[] = {
    { "low_well_below_high", true, 50, 50, 100 },
    { "low_onto_high_pushes_it", true, 100, 100, 100 + ChartState::kMinRange },
    { "low_just_under_high_pushes_it", true, 100 - 0.5e-10, 100 - 0.5e-10,
        100 - 0.5e-10 + ChartState::kMinRange },
    { "high_well_above_low", false, 30, 0, 30 },
    { "high_onto_low_pushes_it", false, 0, -ChartState::kMinRange, 0 },
};
void PrintTo(const RangeCase &c, std::ostream *os)
{
    *os << c.name;
}
class ScaleRange : public testing::TestWithParam<RangeCase> { };

TEST_P(ScaleRange, KeepsItsEndsAtLeastMinRangeApartAndRedraws)
{
    const RangeCase &c = GetParam();
    ChartState chart;
    chart.setRangeLow(Axis::Scale1Y, 0);
    chart.setRangeHigh(Axis::Scale1Y, 100);
    // Taken after the setup calls, so the check below counts exactly the one redraw of the tested
    // setter.
    const int64_t redraws = chart.redrawCount();
    const double timeAxisTop = chart.rangeHigh(Axis::Scale1X);
    if (c.setsLow)
        chart.setRangeLow(Axis::Scale1Y, c.value);
    else
        chart.setRangeHigh(Axis::Scale1Y, c.value);
    EXPECT_EQ(chart.rangeLow(Axis::Scale1Y), c.low);
    EXPECT_EQ(chart.rangeHigh(Axis::Scale1Y), c.high);
    EXPECT_EQ(chart.redrawCount(), redraws + 1);
    EXPECT_EQ(chart.rangeHigh(Axis::Scale1X), timeAxisTop) << "other scales are untouched";
}
INSTANTIATE_TEST_SUITE_P(Cases, ScaleRange, testing::ValuesIn(kRangeCases),
    [](const testing::TestParamInfo<RangeCase> &row) { return row.param.name; });

// ChartState on its own: layer numbers other than 1 and 2 are ignored with no redraw, and drawing
// calls append without redrawing.
TEST(Chart, SelectsOnlyLayers1And2AndAppendsWithoutRedrawing)
{
    ChartState chart;
    chart.selectDataLayer(2);
    EXPECT_EQ(chart.redrawCount(), 1);
    for (const int32_t ignored : { 0, 3, -1 })
        chart.selectDataLayer(ignored);
    EXPECT_EQ(chart.dataLayer(), 2);
    EXPECT_EQ(chart.redrawCount(), 1);

    chart.penMove(1, 2);
    chart.setDataColor({ 255, 0, 0 });
    chart.segment(1, 2, 3, 4);
    // clear drops the earlier segment. The later one still takes the layer and colour selected
    // before clear.
    chart.clear();
    chart.segment(5, 6, 7, 8);
    EXPECT_EQ(chart.redrawCount(), 1);
    ASSERT_EQ(chart.items().size(), 1u);
    EXPECT_EQ(chart.items()[0].layer, 2);
    EXPECT_EQ(chart.items()[0].color, (Rgb { 255, 0, 0 }));
}

} // namespace
