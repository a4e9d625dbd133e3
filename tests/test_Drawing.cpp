/*
 * Tests what the picture shows. Each cell is painted by TCell::Draw on an ImageCanvas as a square,
 * grey at 255 minus a mark above the threshold (white otherwise), red for a site, green for the
 * center. Draw repaints only when the mark has moved by five or more from DrawnMark, and the
 * threshold and colours take effect only then. TAgent::Draw paints a circle with a four-pixel
 * stroke along the heading, clipped at the canvas edges. Whole-world tests check both layers after
 * Setup, DoStep and UpdateField, and composeLayers is checked to let the cell layer show only
 * where the agent layer is exactly white.
 */
#include "Pixels.h"
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

const Pixel kWhite = rgb(255, 255, 255);
const Pixel kRed = rgb(255, 0, 0);
const Pixel kGreen = rgb(0, 128, 0);
// The agent circle's rim colour, told apart from its red inside.
const Pixel kRimGrey = rgb(128, 128, 128);

Pixel grey(int level)
{
    return rgb(level, level, level);
}

// A cell whose square covers the pixels 7..12 in both directions.
struct CellOnCanvas {
    // A fresh canvas is expected to be white, which the outside-the-square checks rely on.
    ImageCanvas canvas { 20, 20, ImageCanvas::WipeTracking::Off };
    StandaloneCell storage { CellPlace { 10, 10, 3 } };
    TCell cell = storage.view();
    // Reads the cell's middle pixel, which lies inside its square.
    Pixel pixel() const { return canvas.image().pixel(10, 10); }
};

struct ChangeCase {
    const char *name;
    int32_t mark;
    bool repainted;
};
// Moves from 40 are 4 or 5 either way: 4 keeps the old picture and 5 repaints.
const ChangeCase kChangeCases[] = {
    { "unchanged", 40, false },
    { "up_4", 44, false },
    { "up_5", 45, true },
    { "down_4", 36, false },
    { "down_5", 35, true },
};
void PrintTo(const ChangeCase &c, std::ostream *os)
{
    *os << c.name;
}
class CellChangeRule : public testing::TestWithParam<ChangeCase> { };

TEST_P(CellChangeRule, RepaintsOnlyAMarkThatMovedByFiveOrMore)
{
    const ChangeCase &c = GetParam();
    CellOnCanvas f;
    f.cell.Mark = 40;
    // A gap of 40 from DrawnMark forces the first draw, which shows 255 - 40 = 215 at threshold 0.
    f.cell.DrawnMark = 0;
    f.cell.Draw(f.canvas, 0);
    ASSERT_EQ(f.pixel(), grey(215));

    f.cell.Mark = c.mark;
    f.cell.Draw(f.canvas, 0);
    // Without a repaint, the pixel, GrayValue and DrawnMark all keep the values of the first draw.
    EXPECT_EQ(f.pixel(), c.repainted ? grey(255 - c.mark) : grey(215));
    EXPECT_EQ(f.cell.GrayValue, c.repainted ? 255 - c.mark : 215);
    EXPECT_EQ(f.cell.DrawnMark, c.repainted ? c.mark : 40);
}
INSTANTIATE_TEST_SUITE_P(Cases, CellChangeRule, testing::ValuesIn(kChangeCases),
    [](const testing::TestParamInfo<ChangeCase> &row) { return row.param.name; });

struct ShadeCase {
    const char *name;
    int32_t threshold;
    int32_t mark;
    int32_t greyLevel;
};
// Above the threshold the level is 255 - mark, floored at 0. For example 51 gives 204, while 255
// and 300 both give 0. A mark equal to the threshold stays white.
const ShadeCase kShadeCases[] = {
    { "at_threshold_white", 50, 50, 255 },
    { "one_above_threshold", 50, 51, 204 },
    { "255_black", 50, 255, 0 },
    { "300_clamped_black", 50, 300, 0 },
    { "fresh_mark_10", 0, 10, 245 },
    { "wiped_mark_1", 0, 1, 254 },
    { "mark_0", 0, 0, 255 },
};
void PrintTo(const ShadeCase &c, std::ostream *os)
{
    *os << c.name;
}
class CellShade : public testing::TestWithParam<ShadeCase> { };

TEST_P(CellShade, IsWhiteMinusTheMarkThatExceedsTheThreshold)
{
    const ShadeCase &c = GetParam();
    CellOnCanvas f;
    f.cell.Mark = c.mark;
    // A DrawnMark 100 away guarantees a repaint, so only the shade rule is tested.
    f.cell.DrawnMark = c.mark + 100;
    f.cell.Draw(f.canvas, c.threshold);
    EXPECT_EQ(f.cell.GrayValue, c.greyLevel);
    EXPECT_EQ(f.pixel(), grey(c.greyLevel));
    EXPECT_EQ(f.cell.DrawnMark, c.mark) << "the mark itself, not the one shown";
}
INSTANTIATE_TEST_SUITE_P(Cases, CellShade, testing::ValuesIn(kShadeCases),
    [](const testing::TestParamInfo<ShadeCase> &row) { return row.param.name; });

struct FlagCase {
    const char *name;
    bool isSite, isCenter;
    Pixel color;
};
// A site stays red even inside the center block.
const FlagCase kFlagCases[] = {
    { "plain", false, false, grey(215) },
    { "site", true, false, kRed },
    { "center", false, true, kGreen },
    { "site_in_the_center", true, true, kRed },
};
void PrintTo(const FlagCase &c, std::ostream *os)
{
    *os << c.name;
}
class CellColor : public testing::TestWithParam<FlagCase> { };

TEST_P(CellColor, IsRedForASiteGreenForTheCenterElseGrey)
{
    const FlagCase &c = GetParam();
    CellOnCanvas f;
    f.cell.IsSite = c.isSite;
    f.cell.IsCenter = c.isCenter;
    f.cell.Mark = 40;
    f.cell.DrawnMark = 0;
    f.cell.Draw(f.canvas, 0);
    EXPECT_EQ(f.pixel(), c.color);
    // The grey level is still computed when the cell is shown in red or green.
    EXPECT_EQ(f.cell.GrayValue, 215) << "computed for every cell";

    // The square covers 7..12 in both directions, rim and inside alike.
    const RgbImage &image = f.canvas.image();
    // Pixels outside the square must stay white, so the square does not spill past 7..12.
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 7 && x <= 12 && y >= 7 && y <= 12;
            ASSERT_EQ(image.pixel(x, y), inside ? c.color : kWhite) << x << "," << y;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, CellColor, testing::ValuesIn(kFlagCases),
    [](const testing::TestParamInfo<FlagCase> &row) { return row.param.name; });

struct HistoryCase {
    const char *name;
    std::vector<std::pair<int32_t, int32_t>> draws; // mark and threshold of each drawing
    int32_t greyLevel; // shown after the last
};
// Case one: 52 over 50 gives 203, and 48 differs by 4, so 203 stays. Case two: 40 under 50 is
// white, and lowering the threshold to 10 with the same mark changes nothing. Case three: 45 then
// moves by 5 and shows 255 - 45 = 210.
const HistoryCase kHistoryCases[] = {
    { "grey_52_falling_to_48_stays_grey", { { 52, 50 }, { 48, 50 } }, 203 },
    { "lower_threshold_waits_for_a_change", { { 40, 50 }, { 40, 10 } }, 255 },
    { "lower_threshold_shows_after_a_change", { { 40, 50 }, { 40, 10 }, { 45, 10 } }, 210 },
};
void PrintTo(const HistoryCase &c, std::ostream *os)
{
    *os << c.name;
}
class CellHistory : public testing::TestWithParam<HistoryCase> { };

TEST_P(CellHistory, ThresholdActsOnlyWhenTheCellIsRepainted)
{
    const HistoryCase &c = GetParam();
    CellOnCanvas f;
    // DrawnMark 1000 makes the first draw of each case a repaint.
    f.cell.DrawnMark = 1000;
    for (const auto &[mark, threshold] : c.draws) {
        f.cell.Mark = mark;
        f.cell.Draw(f.canvas, threshold);
    }
    EXPECT_EQ(f.pixel(), grey(c.greyLevel));
}
INSTANTIATE_TEST_SUITE_P(Cases, CellHistory, testing::ValuesIn(kHistoryCases),
    [](const testing::TestParamInfo<HistoryCase> &row) { return row.param.name; });

struct PixelCellCase {
    const char *name;
    bool isSite, isCenter;
    int32_t mark;
    int32_t threshold;
    Pixel color;
    int32_t x, y; // the cell's pixel on an 11 x 11 canvas
};
// The last two cases put the cell at opposite corners, so painting there must not reach past the
// canvas.
const PixelCellCase kPixelCellCases[] = {
    { "grey_above_the_threshold", false, false, 60, 50, grey(195), 3, 7 },
    { "at_the_threshold_white", false, false, 50, 50, kWhite, 3, 7 },
    { "below_the_threshold_white", false, false, 30, 50, kWhite, 3, 7 },
    { "mark_255_black", false, false, 255, 50, grey(0), 3, 7 },
    { "mark_above_255_black", false, false, 400, 50, grey(0), 3, 7 },
    { "site_red", true, false, 60, 50, kRed, 3, 7 },
    { "center_green", false, true, 60, 50, kGreen, 3, 7 },
    { "site_in_the_center_red", true, true, 60, 50, kRed, 3, 7 },
    { "top_right_pixel", false, false, 60, 50, grey(195), 10, 0 },
    { "bottom_left_pixel", true, false, 60, 50, kRed, 0, 10 },
};
void PrintTo(const PixelCellCase &c, std::ostream *os)
{
    *os << c.name;
}
class SinglePixelCell : public testing::TestWithParam<PixelCellCase> { };

TEST_P(SinglePixelCell, PaintsItsOwnPixelInItsColourAndNoOther)
{
    // A cell of size 1 has a square of size 0; its one pixel shows it. The canvas is blue
    // beforehand, so that a white pixel painted, or a neighbour touched, shows.
    const PixelCellCase &c = GetParam();
    const Pixel blue = rgb(0, 0, 255);
    ImageCanvas canvas(11, 11, ImageCanvas::WipeTracking::Off);
    canvas.setPenColor({ 0, 0, 255 });
    canvas.setBrushColor({ 0, 0, 255 });
    // Fills the whole canvas blue, so both a white pixel actually painted and any stray neighbour
    // pixel show up.
    canvas.Rectangle(0, 0, 11, 11);
    StandaloneCell storage(CellPlace { c.x, c.y, 0 });
    TCell cell = storage.view();
    cell.IsSite = c.isSite;
    cell.IsCenter = c.isCenter;
    cell.Mark = c.mark;
    // Forces a repaint, as in CellShade.
    cell.DrawnMark = c.mark + 100;
    cell.Draw(canvas, c.threshold);

    EXPECT_EQ(cell.DrawnMark, c.mark);
    const RgbImage &image = canvas.image();
    for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < 11; ++x)
            ASSERT_EQ(image.pixel(x, y), x == c.x && y == c.y ? c.color : blue) << x << "," << y;
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, SinglePixelCell, testing::ValuesIn(kPixelCellCases),
    [](const testing::TestParamInfo<PixelCellCase> &row) { return row.param.name; });

// Cell sizes 1 through 10, since testing::Range excludes its end.
class CellSquares : public testing::TestWithParam<int32_t> { };

TEST_P(CellSquares, LaterSquaresCoverOverlapsAndGapsStayWhite)
{
    // Squares are 2 * HalfCell wide: one pixel wider than the cell for sizes 3 and 7, so the
    // square painted later (right of or below) covers the overlap; one pixel narrower for 5
    // and 9, which leaves a white line; for size 1 the square has no extent and the cell's own
    // pixel is painted instead.
    const int32_t size = GetParam();
    TestWorld t;
    t.buildEmpty(size, 0);
    t.parameters.values.evaporationPercent = 0;
    t.parameters.values.visibilityThreshold = 0;
    for (int32_t row = 0; row < t.world.GridRows; ++row) {
        for (int32_t column = 0; column < t.world.GridCols; ++column) {
            TCell cell = t.world.cell(column, row);
            cell.IsSite = cell.IsCenter = false;
            // A checkerboard of marks 100 and 200 at threshold 0 gives greys 155 and 55, so each
            // square can be told from its neighbours.
            cell.Mark = (column + row) % 2 ? 200 : 100;
        }
    }
    ASSERT_TRUE(t.world.UpdateField().isOk());

    const int32_t squareEdge = 2 * t.world.HalfCell;
    const RgbImage &image = t.layers.cellImage();
    for (int32_t y = 0; y < image.height(); ++y) {
        for (int32_t x = 0; x < image.width(); ++x) {
            const int32_t column = x / size;
            const int32_t row = y / size;
            // Each pixel is attributed to the cell x / size, y / size. When HalfCell is 0, only
            // the pixel at offset HalfCell (the cell's own pixel) counts. Otherwise the pixels
            // within squareEdge of the cell's top-left corner count.
            const bool inSquare = squareEdge == 0
                ? x - column * size == t.world.HalfCell && y - row * size == t.world.HalfCell
                : x - column * size < squareEdge && y - row * size < squareEdge;
            // Pixels past the last column or row of the grid must stay white.
            const bool covered = column < t.world.GridCols && row < t.world.GridRows && inSquare;
            // Odd column + row means mark 200, so 255 - 200 = 55; even means mark 100, giving 155.
            const Pixel expected = !covered ? kWhite : (column + row) % 2 ? grey(55) : grey(155);
            ASSERT_EQ(image.pixel(x, y), expected) << "size " << size << " at " << x << "," << y;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Sizes, CellSquares, testing::Range(1, 11),
    [](const testing::TestParamInfo<int32_t> &row) { return "size_" + std::to_string(row.param); });

struct CenterShowsCase {
    const char *name;
    int32_t evaporationPercent;
    Pixel centerColor;
};
// Evaporation 0 leaves the marks as they are, while 50 is expected to move the center marks by at
// least 5 and so repaint them.
const CenterShowsCase kCenterShowsCases[] = {
    { "marks_unmoved_stay_grey", 0, grey(245) },
    { "marks_moved_by_5_turn_green", 50, kGreen },
};
void PrintTo(const CenterShowsCase &c, std::ostream *os)
{
    *os << c.name;
}
class PictureAfterSetup : public testing::TestWithParam<CenterShowsCase> { };

TEST_P(PictureAfterSetup, CenterBlockTurnsGreenOnlyWhenItsMarksMove)
{
    const CenterShowsCase &c = GetParam();
    ScriptedWorld s;
    s.parameters.values.agentCount = 0;
    s.parameters.values.evaporationPercent = c.evaporationPercent;
    // All ten sites on (5, 5), away from the center block of columns and rows 32..36.
    s.random.draws.assign(20, 5);
    ASSERT_TRUE(s.world.Setup().isOk());
    const RgbImage &image = s.layers.cellImage();
    for (const TCell &cell : s.world.Cells) {
        // Right after Setup only the sites show their colour. The center cells keep the plain grey
        // until a later repaint.
        ASSERT_EQ(image.pixel(cell.PositionX(), cell.PositionY()), cell.IsSite ? kRed : grey(245));
    }

    ASSERT_TRUE(s.world.DoStep().isOk());
    const TCell &center = s.world.cell(34, 34);
    // Green appears only if the step's mark change reached the repaint rule; otherwise Setup's
    // grey remains.
    EXPECT_EQ(image.pixel(center.PositionX(), center.PositionY()), c.centerColor);
    const TCell &site = s.world.cell(5, 5);
    EXPECT_EQ(image.pixel(site.PositionX(), site.PositionY()), kRed);
}
INSTANTIATE_TEST_SUITE_P(Cases, PictureAfterSetup, testing::ValuesIn(kCenterShowsCases),
    [](const testing::TestParamInfo<CenterShowsCase> &row) { return row.param.name; });

using PixelSet = std::set<std::pair<int, int>>;

// Gathers every pixel of one exact colour, so a drawing can be compared as sets of coordinates.
PixelSet pixelsOf(const RgbImage &image, Pixel color)
{
    PixelSet pixels;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == color)
                pixels.insert({ x, y });
        }
    }
    return pixels;
}

struct StrokeCase {
    const char *name;
    int32_t heading;
    int dx, dy; // the stroke's direction: it ends 4 pixels out, the end itself left out
};
// The heading in degrees picks one of eight directions, with y growing downwards so 90 points
// down. The straight directions cover 60 degrees, as in 330..29 to the right and 60..119 down. The
// diagonals cover 30, as in 30..59 down-right. Headings 329 and 330 fall on either side of a
// boundary, and 360 wraps to the right.
const StrokeCase kStrokeCases[] = {
    { "heading_0", 0, 1, 0 },
    { "heading_29", 29, 1, 0 },
    { "heading_30", 30, 1, 1 },
    { "heading_59", 59, 1, 1 },
    { "heading_60", 60, 0, 1 },
    { "heading_90_down", 90, 0, 1 },
    { "heading_120", 120, -1, 1 },
    { "heading_150", 150, -1, 0 },
    { "heading_210", 210, -1, -1 },
    { "heading_240", 240, 0, -1 },
    { "heading_270_up", 270, 0, -1 },
    { "heading_300", 300, 1, -1 },
    { "heading_329", 329, 1, -1 },
    { "heading_330", 330, 1, 0 },
    { "heading_360", 360, 1, 0 },
};
void PrintTo(const StrokeCase &c, std::ostream *os)
{
    *os << c.name;
}
class AgentPicture : public testing::TestWithParam<StrokeCase> { };

TEST_P(AgentPicture, IsACircleWithAFourPixelStrokeAlongTheHeading)
{
    const StrokeCase &c = GetParam();
    ImageCanvas canvas(40, 40, ImageCanvas::WipeTracking::On);
    TAgent agent;
    agent.PixelX = 20;
    agent.PixelY = 20;
    agent.Radius = 2;
    agent.Heading = c.heading;
    agent.Draw(canvas);

    PixelSet stroke;
    // The stroke starts on the agent's own pixel and takes four pixels, k = 0..3.
    for (int k = 0; k < 4; ++k)
        stroke.insert({ 20 + k * c.dx, 20 + k * c.dy });
    const RgbImage &image = canvas.image();
    EXPECT_EQ(pixelsOf(image, kGreen), stroke);
    // The circle lies in the 4-by-4 box from (18, 18), a grey rim around a red inside.
    for (const Pixel color : { kRed, kRimGrey }) {
        const PixelSet pixels = pixelsOf(image, color);
        EXPECT_FALSE(pixels.empty());
        for (const auto &[x, y] : pixels)
            EXPECT_TRUE(x >= 18 && x <= 21 && y >= 18 && y <= 21) << x << "," << y;
    }
    // Every pixel is one of the four colours, so nothing else is drawn.
    EXPECT_EQ(pixelsOf(image, kWhite).size() + pixelsOf(image, kGreen).size()
            + pixelsOf(image, kRed).size() + pixelsOf(image, kRimGrey).size(),
        size_t(40 * 40));
}
INSTANTIATE_TEST_SUITE_P(Cases, AgentPicture, testing::ValuesIn(kStrokeCases),
    [](const testing::TestParamInfo<StrokeCase> &row) { return row.param.name; });

struct ClipCase {
    const char *name;
    int32_t pixel; // in both directions
    int32_t heading;
    PixelSet stroke;
    int farEdge; // the column and row on the opposite side, which must stay white
};
// Near a corner the diagonal stroke stops at the edge pixel. For (1, 1) heading 225 it keeps only
// (1, 1) and (0, 0), and the far column and row must stay white, so nothing wraps round.
const ClipCase kClipCases[] = {
    { "top_left", 1, 225, { { 1, 1 }, { 0, 0 } }, 39 },
    { "bottom_right", 38, 45, { { 38, 38 }, { 39, 39 } }, 0 },
};
void PrintTo(const ClipCase &c, std::ostream *os)
{
    *os << c.name;
}
class AgentAtTheEdge : public testing::TestWithParam<ClipCase> { };

TEST_P(AgentAtTheEdge, IsCutOffNotWrapped)
{
    const ClipCase &c = GetParam();
    ImageCanvas canvas(40, 40, ImageCanvas::WipeTracking::On);
    TAgent agent;
    agent.PixelX = agent.PixelY = c.pixel;
    agent.Radius = 2;
    agent.Heading = c.heading;
    agent.Draw(canvas);
    const RgbImage &image = canvas.image();
    EXPECT_EQ(pixelsOf(image, kGreen), c.stroke);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(image.pixel(c.farEdge, i), kWhite) << i;
        EXPECT_EQ(image.pixel(i, c.farEdge), kWhite) << i;
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, AgentAtTheEdge, testing::ValuesIn(kClipCases),
    [](const testing::TestParamInfo<ClipCase> &row) { return row.param.name; });

TEST(AgentLayer, LaterAgentInTheListIsOnTop)
{
    // Two agents on one cell: the first strokes to the right over where the second's circle
    // lies; whichever is drawn later shows at that pixel.
    for (const bool rightStrokeFirst : { true, false }) {
        TestWorld t;
        t.buildEmpty(6, 5);
        addAgent(t.world, 10, 10).Heading = rightStrokeFirst ? 0 : 180;
        addAgent(t.world, 10, 10).Heading = rightStrokeFirst ? 180 : 0;
        ASSERT_TRUE(t.world.UpdateField().isOk());
        // The pixel just right of the shared position, covered by the rightward stroke and by the
        // other agent's circle.
        const Pixel shown = t.layers.agentImage().pixel(63 + 1, 63);
        if (rightStrokeFirst)
            EXPECT_NE(shown, kGreen);
        else
            EXPECT_EQ(shown, kGreen);
    }
}

TEST(AgentLayer, ShowsEveryAgentOnItsHomeRightAfterSetup)
{
    TestWorld t;
    t.parameters.values.agentCount = 10;
    ASSERT_TRUE(t.world.Setup().isOk());
    // The stroke begins on the agent's pixel, so each agent shows green exactly there.
    for (const TAgent &agent : t.world.Agents)
        EXPECT_EQ(t.layers.agentImage().pixel(agent.PixelX, agent.PixelY), kGreen);
}

TEST(AgentLayer, WipeAtEveryStepLeavesOnlyThisStepsAgents)
{
    // Agents near the edges too, whose circles and strokes are cut off.
    TestWorld t;
    t.buildEmpty(6, 5);
    // Agents at cells (0, 0), (30, 30) and (66, 66), with heading 225 pointing up-left, so those
    // near the edges are cut off.
    for (const int32_t cell : { 0, 30, 66 })
        addAgent(t.world, cell, cell).Heading = 225;
    ASSERT_TRUE(t.world.UpdateField().isOk());
    ASSERT_FALSE(pixelsOf(t.layers.agentImage(), kGreen).empty());

    // With no agents left, the next update must leave the whole agent layer white, 404 by 404
    // pixels, so the earlier strokes and circles have been wiped.
    t.world.Agents.clear();
    ASSERT_TRUE(t.world.UpdateField().isOk());
    EXPECT_EQ(pixelsOf(t.layers.agentImage(), kWhite).size(), size_t(404 * 404));
}

TEST(ComposedPicture, AgentLayerCoversTheCellsButWhereItIsWhite)
{
    RgbImage cells(3, 1);
    cells.setPixel(0, 0, kRed);
    cells.setPixel(1, 0, grey(200));
    cells.setPixel(2, 0, kGreen);
    RgbImage agents(3, 1);
    agents.setPixel(0, 0, kWhite);
    agents.setPixel(1, 0, kGreen);
    agents.setPixel(2, 0, rgb(254, 255, 255)); // nearly white is not see-through
    // Each agent pixel replaces the cell pixel unless it is exactly white: (254, 255, 255) covers
    // the green cell.
    const RgbImage picture = composeLayers(cells, agents);
    EXPECT_EQ(picture.pixel(0, 0), kRed);
    EXPECT_EQ(picture.pixel(1, 0), kGreen);
    EXPECT_EQ(picture.pixel(2, 0), rgb(254, 255, 255));
}

} // namespace
