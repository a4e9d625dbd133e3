/*
 * Checks the chart's drawing pixel by pixel, its choice of scale ticks, and how the running window
 * feeds and repaints it. The ChartDrawing fixture sets up a ChartState with the window's ranges
 * (time 0..1000, count 0..100) and a ChartLook with caption and fonts. It then builds a fresh
 * ChartPainter for each render, area or mapToPixel call, so whatever a test changed in state
 * before those calls is what gets drawn. Pixel searches compare exact colours, so the data colours
 * are pure red and blue. ScaleTicks runs ticksFor over a table of ranges, and the WindowTest cases
 * click the form and inspect the chart's recorded items and paint events.
 */
#include "ChartPainter.h"
#include "DesignFont.h"
#include "WindowFixture.h"

#include <QLabel>
#include <QPainter>

namespace {

// Opaque ARGB forms of the data colours set below as {255, 0, 0} and {0, 0, 255}; pixelsOf
// compares with ==, so the alpha byte must match what the rendered image's pixel() returns.
constexpr QRgb kRed = 0xffff0000;
constexpr QRgb kBlue = 0xff0000ff;

// A chart of the window's size and look, with the ranges of a fresh window.
class ChartDrawing : public testing::Test {
protected:
    ChartDrawing()
    {
        look.Caption = QStringLiteral("sum of marked cells [mark-value > visibility threshold]");
        look.captionFont = designFont(10);
        look.scaleFont = designFont(11);
        state.setRangeLow(ChartPort::Axis::Scale1X, 0);
        state.setRangeHigh(ChartPort::Axis::Scale1X, 1000);
        state.setRangeLow(ChartPort::Axis::Scale1Y, 0);
        state.setRangeHigh(ChartPort::Axis::Scale1Y, 100);
    }

    // ChartPainter takes state and look when it is built, so building one per call always draws
    // the state as the test has left it.
    QImage render() const { return ChartPainter(state, look).render(kSize); }
    QRect area() const { return ChartPainter(state, look).plottingArea(kSize); }
    // Reads every pixel, row by row, so the result is in row-major order; it is empty when the
    // colour is absent. At kSize that is 721 × 249 ≈ 180,000 reads.
    static std::vector<QPoint> pixelsOf(const QImage &image, QRgb color)
    {
        std::vector<QPoint> found;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) == color)
                    found.emplace_back(x, y);
            }
        }
        return found;
    }
    // qGray weights red, green and blue by 11, 16 and 5 out of 32; below half of 255 counts as
    // ink, whatever the text's antialiasing colour.
    static bool isDark(QRgb pixel) { return qGray(pixel) < 128; }

    // The chart's designed size in the form (RChart1 is 721 × 249 in the layout table).
    static constexpr QSize kSize { 721, 249 };
    ChartState state;
    ChartLook look;
};

} // namespace

TEST_F(ChartDrawing, PlottingAreaIsWhiteInABlackFrameInsideTheRims)
{
    // Worked rims: left 50 and top 20; right edge 50 + 651 − 1 = 700 leaves 20 pixels on the
    // right, and bottom 20 + 189 − 1 = 208 leaves 40 pixels below for the time scale.
    EXPECT_EQ(area(), QRect(50, 20, 651, 189));
    const QImage image = render();
    const QRect a = area();
    // Each edge is sampled once, at x = 300 or y = 100, well away from the corners.
    for (const QPoint &edge : { QPoint(a.left(), 100), QPoint(a.right(), 100), QPoint(300, a.top()),
             QPoint(300, a.bottom()) })
        EXPECT_EQ(image.pixel(edge), qRgb(0, 0, 0)) << edge.x() << "," << edge.y();
    EXPECT_EQ(image.pixel(300, 100), qRgb(255, 255, 255));
    // (2, 2) lies in the rim outside the frame, so it shows the look's background.
    EXPECT_EQ(image.pixel(2, 2), look.background.rgb());
}

TEST_F(ChartDrawing, DrawsLayerOneSegmentsCutOffAtThePlottingArea)
{
    state.penMove(0, 0);
    state.setDataColor({ 255, 0, 0 });
    state.segment(-1, 0, 0, 50); // only its right end reaches the area, on the frame line
    state.segment(-10, 30, 10, 30); // enters through the left
    state.segment(500, 50, 600, 50);
    state.segment(900, 50, 1100, 250); // leaves through the top
    // The segment drawn after selectDataLayer(2) must leave no blue at all, so only layer one
    // reaches the picture.
    state.selectDataLayer(2);
    state.setDataColor({ 0, 0, 255 });
    state.segment(200, 20, 300, 80); // the hidden layer
    const QImage image = render();

    // Cut off at the inside of the frame, so that no curve is drawn over the frame line.
    const QRect inside = area().adjusted(1, 1, -1, -1);
    const std::vector<QPoint> red = pixelsOf(image, kRed);
    ASSERT_FALSE(red.empty());
    for (const QPoint &p : red)
        ASSERT_TRUE(inside.contains(p)) << p.x() << "," << p.y();
    // The middle of the 500→600 segment at count 50, well inside the area.
    const QPoint middle = ChartPainter(state, look).mapToPixel(area(), 550, 50).toPoint();
    EXPECT_EQ(image.pixel(middle), kRed);
    // Red on the inside's left column shows that the segment from step −10 was cut at the frame,
    // not dropped.
    EXPECT_TRUE(
        std::any_of(red.begin(), red.end(), [&](QPoint p) { return p.x() == inside.left(); }));
    // Step 0 maps onto the left frame line, where the first segment's right end lands.
    const QPoint stepZero = ChartPainter(state, look).mapToPixel(area(), 0, 50).toPoint();
    EXPECT_EQ(image.pixel(stepZero), qRgb(0, 0, 0)) << "the frame line stays black";
    // Count 100 is the top of the range, so the segment rising to 250 must be cut on the inside's
    // top row.
    EXPECT_TRUE(
        std::any_of(red.begin(), red.end(), [&](QPoint p) { return p.y() == inside.top(); }));
    EXPECT_TRUE(pixelsOf(image, kBlue).empty());
}

TEST_F(ChartDrawing, CountOfZeroLeavesTheFrameLineBlack)
{
    state.setDataColor({ 255, 0, 0 });
    // Count 0 maps onto the bottom frame line, so a segment along it lies wholly on the frame and
    // is cut away entirely.
    state.segment(100, 0, 900, 0);
    const QImage image = render();
    EXPECT_TRUE(pixelsOf(image, kRed).empty());
    const QPoint bottom = ChartPainter(state, look).mapToPixel(area(), 500, 0).toPoint();
    EXPECT_EQ(image.pixel(bottom.x(), area().bottom()), qRgb(0, 0, 0));
}

TEST_F(ChartDrawing, SegmentWithinOnePixelSetsThatPixelAlone)
{
    state.setDataColor({ 255, 0, 0 });
    // 0.2 steps is about 0.13 pixels (651 pixels for 1000 steps) and 0.1 count about 0.19 pixels
    // (189 for 100), so both ends fall in one pixel.
    state.segment(500, 50, 500.2, 50.1);
    EXPECT_EQ(pixelsOf(render(), kRed).size(), 1u);
}

TEST_F(ChartDrawing, CaptionEndsAtTheAreasRightEdgeSixteenPixelsAboveIt)
{
    const QImage image = render();
    // Grows to the bounding box of every dark pixel above the area; QRect's |= unites the
    // one-pixel rects.
    QRect ink;
    for (int y = 0; y < area().top(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isDark(image.pixel(x, y)))
                ink |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LE(ink.right(), area().right());
    // Right-aligned text may end a few pixels short of the edge because of the glyphs' side
    // bearings.
    EXPECT_GE(ink.right(), area().right() - 3);
    // The area's top is 20, so the caption's top must be in rows 4 to 8.
    EXPECT_GE(ink.top(), area().top() - 16);
    EXPECT_LE(ink.top(), area().top() - 16 + 4);
    // The caption is long, so a width of more than 200 rules out a stray pixel or a tick mark.
    EXPECT_GT(ink.width(), 200);
}

TEST_F(ChartDrawing, ScalesHaveTickMarksBelowAndLeftOfTheArea)
{
    const QImage image = render();
    const ChartPainter painter(state, look);
    // Time axis 0..1000 on 651 pixels: every 100 steps; count axis 0..100 on 189: every 20.
    for (int step = 0; step <= 1000; step += 100) {
        // Rounded to the nearest pixel; marks are looked for 3 pixels below the bottom frame line
        // and, for counts, 3 pixels left of the left one.
        const int x = int(std::lround(painter.mapToPixel(area(), step, 0).x()));
        EXPECT_TRUE(isDark(image.pixel(x, area().bottom() + 3))) << "time " << step;
    }
    for (int count = 0; count <= 100; count += 20) {
        const int y = int(std::lround(painter.mapToPixel(area(), 0, count).y()));
        EXPECT_TRUE(isDark(image.pixel(area().left() - 3, y))) << "count " << count;
    }
}

namespace {

// One set of ticksFor inputs together with the number of major ticks expected.
struct TickCase {
    const char *name;
    ChartState::Range range;
    double pixels;
    double minSpacing;
    size_t expectedCount; // 0: only "at least three"
};
// gtest prints a failing parameter through this, so a row shows up by its name.
void PrintTo(const TickCase &c, std::ostream *os)
{
    *os << c.name;
}
// Worked counts: 0..1000 by 100 gives 11 ticks 65 pixels apart; 999..1999 by 100 holds only
// 1000..1900, so 10. 0..100 by 20 gives 6 ticks 37.8 pixels apart; 0..151 by 20 gives 0..140, so
// 8. The cramped row still expects three.
const TickCase kTickCases[] = {
    { "time_window", { 0, 1000 }, 651, 40, 11 },
    { "later_time_window", { 999, 1999 }, 651, 40, 10 },
    { "count_axis", { 0, 100 }, 189, 19, 6 },
    { "grown_count_axis", { 0, 151 }, 189, 19, 8 },
    { "below_zero", { -1, 1 }, 189, 19, 0 },
    { "smallest_range", { 0, 1e-10 }, 189, 19, 0 },
    { "cramped", { 0, 100 }, 8, 19, 3 },
};

class ScaleTicks : public testing::TestWithParam<TickCase> { };

} // namespace

// At least three ticks on round steps, evenly spaced within the range, as many as keep their
// labels apart.
TEST_P(ScaleTicks, AreRoundEvenAndWithinTheRange)
{
    const TickCase &c = GetParam();
    const ChartPainter::Ticks ticks = ChartPainter::ticksFor(c.range, 3, c.pixels, c.minSpacing);
    ASSERT_GE(ticks.major.size(), 3u);
    if (c.expectedCount != 0) {
        EXPECT_EQ(ticks.major.size(), c.expectedCount);
    }
    // Safe because at least three ticks were asserted; every later gap must equal this one.
    const double step = ticks.major[1] - ticks.major[0];
    for (size_t i = 0; i < ticks.major.size(); ++i) {
        // The slack of a millionth of a step absorbs rounding, which matters for tiny ranges such
        // as 1e-10.
        EXPECT_GE(ticks.major[i], c.range.low - step * 1e-6);
        EXPECT_LE(ticks.major[i], c.range.high + step * 1e-6);
        if (i > 0) {
            EXPECT_NEAR(ticks.major[i] - ticks.major[i - 1], step, step * 1e-6);
        }
    }
    EXPECT_FALSE(ticks.minor.empty());
}

// Names each case after its row, so names must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Ranges, ScaleTicks, testing::ValuesIn(kTickCases),
    [](const testing::TestParamInfo<TickCase> &row) { return std::string(row.param.name); });

// The chart as the running window feeds it: a window of 1000 steps restarted every 999, and a
// count axis that grows with the count.
TEST_F(WindowTest, ChartRestartsEvery999StepsAndItsCountAxisGrows)
{
    // Stopped, so only the clicks below advance the world.
    stopRun();
    ChartState &chart = form->RChart1->state();
    click(form->B_oneStep);
    ASSERT_EQ(chart.items().size(), 2u); // the reset's pen move and step 0's segment
    // Step 0's segment starts at step −1, left of the window, and is cut at the frame like the
    // drawing tests above.
    EXPECT_EQ(chart.items()[1].x1, -1);
    EXPECT_EQ(chart.items()[1].y1, 0);
    EXPECT_EQ(chart.rangeLow(ChartPort::Axis::Scale1X), 0);
    EXPECT_EQ(chart.rangeHigh(ChartPort::Axis::Scale1X), 1000);

    // Marks above the threshold on 150 cells: the count axis grows in the next step.
    for (int32_t column = 0; column < 50; ++column) {
        for (int32_t row = 0; row < 3; ++row)
            world().cell(column, row).Mark = 255;
    }
    click(form->B_oneStep);
    const int32_t count = world().lastMarkedCellCount();
    EXPECT_GE(count, 150);
    // The count axis ends exactly 100 above the count just drawn.
    EXPECT_EQ(chart.rangeHigh(ChartPort::Axis::Scale1Y), count + 100);

    while (world().StepCount < 999)
        click(form->B_oneStep);
    // One pen move plus the segments of steps 0 to 998.
    EXPECT_EQ(chart.items().size(), 1000u);
    // Step 999 restarts the chart: the range moves on by 999, and its first segment carries on
    // from 998, so the curve joins up.
    click(form->B_oneStep);
    ASSERT_EQ(chart.items().size(), 2u);
    EXPECT_EQ(chart.items()[1].x1, 998);
    EXPECT_EQ(chart.items()[1].x2, 999);
    EXPECT_EQ(chart.rangeLow(ChartPort::Axis::Scale1X), 999);
    EXPECT_EQ(chart.rangeHigh(ChartPort::Axis::Scale1X), 1999);
    EXPECT_EQ(form->lbl_Steps->text(), QStringLiteral("1000"));

    // The widget shows the curve, once it reaches inside the frame of the new window.
    for (int step = 0; step < 5; ++step)
        click(form->B_oneStep);
    ASSERT_GT(world().lastMarkedCellCount(), 0) << "a count of 0 lies on the frame line";
    const QImage shown = form->RChart1->grab().toImage();
    int red = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x)
            red += shown.pixel(x, y) == kRed ? 1 : 0;
    }
    EXPECT_GT(red, 0);
}

// A redraw that the chart asks for is served by a later paint, not at once: a step's several
// requests give one paint.
TEST_F(WindowTest, ChartRedrawRequestsArePaintedLater)
{
    stopRun();
    int paints = 0;
    // Counts the paint events reaching the chart; returning false lets each paint go through.
    struct Counter : QObject {
        int &paints;
        explicit Counter(int &p)
            : paints(p)
        {
        }
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter(paints);
    ASSERT_TRUE(waitFor([&] { return form->RChart1->isVisible(); }));
    // Lets the paints from showing the window pass before the counting starts.
    QTest::qWait(50);
    form->RChart1->installEventFilter(&counter);
    for (int i = 0; i < 5; ++i)
        click(form->B_oneStep);
    // Nothing is painted while the clicks run: the requests wait in the event queue.
    EXPECT_EQ(paints, 0);
    ASSERT_TRUE(waitFor([&] { return paints > 0; }));
    // A further wait catches any second paint that the five steps' requests might cause.
    QTest::qWait(40);
    EXPECT_EQ(paints, 1);
}
