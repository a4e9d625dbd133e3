/*
 * Tests ImageCanvas's drawing calls against exact sets of pixels on a white image, and
 * PictureLayers' stacking of its two layers into one picture. paintedPixels and differingPixels
 * turn an image into a set of (x, y) coordinates, so each check is a comparison of sets, and box
 * builds the expected half-open rectangle. The fast shapes (fillSquare, setPixel, drawAgent) are
 * run beside the general calls they stand for, on twin canvases. Each twin must end with the same
 * pixels, pen, brush, pen width and pen position. Each must then still wipe fully white under
 * tracking.
 */
#include "ImageCanvas.h"
#include "PictureLayers.h"
#include "Pixels.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

// White is the background: paintedPixels counts any other colour as drawn, so a new or fully wiped
// canvas must give an empty set.
const Pixel kWhite = rgb(255, 255, 255);
const Pixel kRed = rgb(255, 0, 0);
const Pixel kGreen = rgb(0, 128, 0);

using PixelSet = std::set<std::pair<int, int>>;

// Scans every pixel row by row and keeps the non-white ones; an empty result means nothing is left
// drawn.
PixelSet paintedPixels(const RgbImage &image)
{
    PixelSet pixels;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != kWhite)
                pixels.insert({ x, y });
        }
    }
    return pixels;
}

// The loops take their bounds from a only, so b must be at least as large; every caller passes two
// canvases of one size.
PixelSet differingPixels(const RgbImage &a, const RgbImage &b)
{
    PixelSet pixels;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                pixels.insert({ x, y });
        }
    }
    return pixels;
}

// Half-open like the canvas's own rectangles: box(4, 4, 5, 5) is the single pixel (4, 4), and x1
// == x2 gives the empty set.
PixelSet box(int x1, int y1, int x2, int y2)
{
    PixelSet pixels;
    for (int y = y1; y < y2; ++y) {
        for (int x = x1; x < x2; ++x)
            pixels.insert({ x, y });
    }
    return pixels;
}

// covered is the set of pixels expected after filling with pen and brush both red, so only the
// extent is tested here, not the rim.
struct RectangleCase {
    const char *name;
    int x1, y1, x2, y2;
    PixelSet covered;
};
// Clipping cases on a 10 x 10 canvas: (-3, -2)..(2, 3) keeps x 0..1 and y 0..2; (8, 9)..(14, 15)
// keeps x 8..9 and the single row y 9.
const RectangleCase kRectangleCases[] = {
    { "right_and_bottom_ends_left_out", 2, 3, 6, 8, box(2, 3, 6, 8) },
    { "one_pixel", 4, 4, 5, 5, box(4, 4, 5, 5) },
    { "no_width", 4, 4, 4, 8, {} },
    { "cut_at_the_top_left", -3, -2, 2, 3, box(0, 0, 2, 3) },
    { "cut_at_the_bottom_right", 8, 9, 14, 15, box(8, 9, 10, 10) },
};
void PrintTo(const RectangleCase &c, std::ostream *os)
{
    *os << c.name;
}
class CanvasRectangle : public testing::TestWithParam<RectangleCase> { };

TEST_P(CanvasRectangle, CoversFromTheFirstCornerUpToTheSecond)
{
    const RectangleCase &c = GetParam();
    ImageCanvas canvas(10, 10, ImageCanvas::WipeTracking::Off);
    canvas.setPenColor({ 255, 0, 0 });
    canvas.setBrushColor({ 255, 0, 0 });
    canvas.Rectangle(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(paintedPixels(canvas.image()), c.covered);
}
INSTANTIATE_TEST_SUITE_P(Cases, CanvasRectangle, testing::ValuesIn(kRectangleCases),
    [](const testing::TestParamInfo<RectangleCase> &row) { return row.param.name; });

TEST(CanvasRectangle, HasAOnePixelRimInThePenColour)
{
    ImageCanvas canvas(10, 10, ImageCanvas::WipeTracking::Off);
    canvas.setPenColor({ 255, 0, 0 });
    canvas.setBrushColor({ 0, 128, 0 });
    canvas.Rectangle(1, 1, 6, 5);
    const RgbImage &image = canvas.image();
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool inBox = x >= 1 && x <= 5 && y >= 1 && y <= 4;
            const bool inside = x >= 2 && x <= 4 && y >= 2 && y <= 3;
            const Pixel expected = !inBox ? kWhite : inside ? kGreen : kRed;
            ASSERT_EQ(image.pixel(x, y), expected) << x << "," << y;
        }
    }
}

// LineTo paints from the pen position up to its end without it and leaves the pen there. So (4, 1)
// is painted as the start of the second line, and (4, 4) stays white. The line from (8, 8) to (12,
// 12) keeps only (8, 8) and (9, 9), because (10, 10) is past the edge.
TEST(CanvasLine, LeavesOutItsEndAndGoesOnFromIt)
{
    ImageCanvas canvas(10, 10, ImageCanvas::WipeTracking::Off);
    canvas.setPenColor({ 0, 128, 0 });
    canvas.MoveTo(1, 1);
    canvas.LineTo(4, 1);
    canvas.LineTo(4, 4);
    canvas.MoveTo(8, 8);
    canvas.LineTo(12, 12); // off the image: cut, not wrapped
    const PixelSet expected { { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 1 }, { 4, 2 }, { 4, 3 }, { 8, 8 },
        { 9, 9 } };
    EXPECT_EQ(paintedPixels(canvas.image()), expected);
}

TEST(CanvasEllipse, StaysInsideItsBoxWithRimAndInside)
{
    ImageCanvas canvas(20, 20, ImageCanvas::WipeTracking::Off);
    canvas.setPenColor({ 255, 0, 0 });
    canvas.setBrushColor({ 0, 128, 0 });
    // The box is half-open as for Rectangle, so painted pixels lie in x 5..14 and y 6..15, and
    // (10, 11) is its middle, inside the rim.
    canvas.Ellipse(5, 6, 15, 16);
    const RgbImage &image = canvas.image();
    for (const auto &[x, y] : paintedPixels(image))
        EXPECT_TRUE(x >= 5 && x < 15 && y >= 6 && y < 16) << x << "," << y;
    EXPECT_EQ(image.pixel(10, 11), kGreen);
    // The middle of each side of the box is on the rim; the corners are outside the ellipse.
    for (const auto &[x, y] : PixelSet { { 5, 11 }, { 14, 11 }, { 10, 6 }, { 10, 15 } })
        EXPECT_EQ(image.pixel(x, y), kRed) << x << "," << y;
    for (const auto &[x, y] : PixelSet { { 5, 6 }, { 14, 6 }, { 5, 15 }, { 14, 15 } })
        EXPECT_EQ(image.pixel(x, y), kWhite) << x << "," << y;
}

// Scatters small agents' worth of shapes over the canvas, many of them cut by its edges.
void scatterShapes(ImageCanvas &canvas, int count)
{
    canvas.setPenColor({ 128, 128, 128 });
    canvas.setBrushColor({ 255, 0, 0 });
    for (int i = 0; i < count; ++i) {
        // x runs from -3 to 42 and y from -3 to 42 on the 40 x 40 canvas, so shapes near both ends
        // are cut by the edges; i = 1 gives (34, 8).
        const int x = (i * 37) % 46 - 3;
        const int y = (i * 11) % 46 - 3;
        canvas.Ellipse(x - 2, y - 2, x + 2, y + 2);
        canvas.MoveTo(x, y);
        // Each component of the stroke's direction is -1, 0 or 1, cycling through all nine pairs;
        // i = 0 draws towards (x - 4, y - 4).
        canvas.LineTo(x + 4 * (i % 3 - 1), y + 4 * ((i / 3) % 3 - 1));
        canvas.Rectangle(x, y, x + 2, y + 1);
    }
}

// One white Rectangle over the full 40 x 40 area, the canvas size every caller uses.
void wipe(ImageCanvas &canvas)
{
    canvas.setPenColor({ 255, 255, 255 });
    canvas.setBrushColor({ 255, 255, 255 });
    canvas.Rectangle(0, 0, 40, 40);
}

struct WipeCase {
    const char *name;
    ImageCanvas::WipeTracking tracking;
    int shapes;
};
// A tracked canvas with 50 shapes, one with 30000 shapes, and an untracked one; after the wipe,
// each must be white in every round.
const WipeCase kWipeCases[] = {
    { "tracked_few_shapes", ImageCanvas::WipeTracking::On, 50 },
    { "tracked_more_shapes_than_it_keeps_track_of", ImageCanvas::WipeTracking::On, 30000 },
    { "untracked", ImageCanvas::WipeTracking::Off, 50 },
};
void PrintTo(const WipeCase &c, std::ostream *os)
{
    *os << c.name;
}
class CanvasWipe : public testing::TestWithParam<WipeCase> { };

TEST_P(CanvasWipe, WhitensEverythingDrawnSinceTheLastWipe)
{
    const WipeCase &c = GetParam();
    ImageCanvas canvas(40, 40, c.tracking);
    // Three rounds show that a wipe after an earlier wipe still clears everything drawn since, not
    // only the first round's shapes.
    for (int round = 0; round < 3; ++round) {
        scatterShapes(canvas, c.shapes);
        ASSERT_FALSE(paintedPixels(canvas.image()).empty());
        wipe(canvas);
        ASSERT_TRUE(paintedPixels(canvas.image()).empty()) << "round " << round;
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, CanvasWipe, testing::ValuesIn(kWipeCases),
    [](const testing::TestParamInfo<WipeCase> &row) { return row.param.name; });

TEST(CanvasImage, ACopyTakenBeforeDrawingKeepsItsPixels)
{
    // A RgbImage is a value: a copy is a snapshot that later drawing on the original must not
    // change, as a test or a window keeping the last picture expects.
    ImageCanvas canvas(10, 10, ImageCanvas::WipeTracking::Off);
    // The copy is taken while the canvas is still all white.
    const RgbImage before = canvas.image();
    canvas.setPenColor({ 255, 0, 0 });
    canvas.setBrushColor({ 255, 0, 0 });
    canvas.Rectangle(0, 0, 5, 5);
    EXPECT_EQ(before.pixel(0, 0), kWhite);
    EXPECT_EQ(canvas.image().pixel(0, 0), kRed);
}

TEST(CanvasImage, DrawingAfterAWipeShowsWhileACopyIsKept)
{
    // The wipe of a canvas that has lost track of what it drew whitens the whole image; with a
    // copy alive that must not send later drawing into the copy's pixels.
    ImageCanvas canvas(40, 40, ImageCanvas::WipeTracking::On);
    scatterShapes(canvas, 30000);
    // The copy stays alive across the full wipe and the drawing after it; only the canvas's own
    // image is checked for the red pixel.
    const RgbImage kept = canvas.image();
    wipe(canvas);
    canvas.setPenColor({ 255, 0, 0 });
    canvas.setBrushColor({ 255, 0, 0 });
    canvas.Rectangle(20, 20, 22, 22);
    EXPECT_EQ(canvas.image().pixel(20, 20), kRed);
}

// The shapes a step paints by the hundreds are written pixel by pixel on their own paths; each must
// leave the pixels, pen, brush and pen position of the general calls it stands for, wherever it
// falls: inside, on the boundaries where the direct paths give way to the clipped ones, and off
// the image. A canvas that tracks what it paints must still wipe all of it.
struct CanvasPoint {
    const char *name;
    int32_t x, y; // on a 23 x 17 canvas: the square's top-left corner, the pixel, the agent
};
// Points at 2, 3 and 4 pixels from each edge of the 23 x 17 canvas. Points 2 past an edge still
// let the larger shapes reach onto the image, while (-15, 30) is fully off it.
const CanvasPoint kCanvasPoints[] = {
    { "inside", 11, 8 },
    { "top_left_corner", 0, 0 },
    { "bottom_right_corner", 22, 16 },
    { "three_from_the_left", 3, 8 },
    { "two_from_the_left", 2, 8 },
    { "three_from_the_top", 11, 3 },
    { "two_from_the_top", 11, 2 },
    { "four_from_the_right", 19, 8 },
    { "three_from_the_right", 20, 8 },
    { "four_from_the_bottom", 11, 13 },
    { "three_from_the_bottom", 11, 14 },
    { "near_the_top_right_corner", 21, 1 },
    { "near_the_bottom_left_corner", 1, 15 },
    { "partly_off_the_left", -2, 8 },
    { "partly_off_the_right", 24, 8 },
    { "partly_off_the_top", 11, -2 },
    { "partly_off_the_bottom", 11, 18 },
    { "off_the_image", -15, 30 },
};
void PrintTo(const CanvasPoint &c, std::ostream *os)
{
    *os << c.name;
}

constexpr int32_t kCanvasWidth = 23;
constexpr int32_t kCanvasHeight = 17;

// Pen and brush settings that every shape must replace.
void unsettle(ImageCanvas &canvas)
{
    canvas.setPenColor({ 1, 2, 3 });
    canvas.setBrushColor({ 4, 5, 6 });
    canvas.setPenWidth(3);
    canvas.MoveTo(7, 7);
}

// Compares the difference set, which must be empty, rather than each pixel, so a failure prints
// every differing coordinate; then it compares pen, brush, width and position.
void expectSameCanvas(const ImageCanvas &fast, const ImageCanvas &general)
{
    EXPECT_EQ(differingPixels(fast.image(), general.image()), PixelSet {});
    EXPECT_TRUE(fast.penColor() == general.penColor());
    EXPECT_TRUE(fast.brushColor() == general.brushColor());
    EXPECT_EQ(fast.penWidth(), general.penWidth());
    EXPECT_EQ(fast.penX(), general.penX());
    EXPECT_EQ(fast.penY(), general.penY());
}

// Wipes the whole canvas with a white rectangle; under WipeTracking::On this checks that the fast
// paths' pixels were included in what the canvas wipes.
void expectWipedWhite(ImageCanvas &canvas)
{
    canvas.setPenColor({ 255, 255, 255 });
    canvas.setBrushColor({ 255, 255, 255 });
    canvas.Rectangle(0, 0, kCanvasWidth, kCanvasHeight);
    EXPECT_EQ(paintedPixels(canvas.image()), PixelSet {});
}

class FastShapes : public testing::TestWithParam<CanvasPoint> { };

TEST_P(FastShapes, FillSquareIsARectangleWithPenAndBrushOfItsColour)
{
    const CanvasPoint &c = GetParam();
    // Edge 0 is an empty square, like the no_width rectangle; edges up to 10 reach past the near
    // edges from the boundary points.
    for (int32_t edge = 0; edge <= 10; ++edge) {
        SCOPED_TRACE(testing::Message() << "edge " << edge);
        ImageCanvas fast(kCanvasWidth, kCanvasHeight, ImageCanvas::WipeTracking::On);
        ImageCanvas general(kCanvasWidth, kCanvasHeight, ImageCanvas::WipeTracking::On);
        unsettle(fast);
        unsettle(general);
        const Rgb color { 10, 200, 30 };
        fast.fillSquare(c.x, c.y, edge, color);
        general.setPenColor(color);
        general.setBrushColor(color);
        // The general form is a rectangle edge pixels wide and high, with pen and brush both in
        // the square's colour.
        general.Rectangle(c.x, c.y, c.x + edge, c.y + edge);
        expectSameCanvas(fast, general);
        expectWipedWhite(fast);
    }
}

TEST_P(FastShapes, SetPixelIsAOnePixelSquare)
{
    const CanvasPoint &c = GetParam();
    ImageCanvas fast(kCanvasWidth, kCanvasHeight, ImageCanvas::WipeTracking::On);
    ImageCanvas general(kCanvasWidth, kCanvasHeight, ImageCanvas::WipeTracking::On);
    unsettle(fast);
    unsettle(general);
    const Rgb color { 90, 90, 90 };
    fast.setPixel(c.x, c.y, color);
    general.setPenColor(color);
    general.setBrushColor(color);
    general.Rectangle(c.x, c.y, c.x + 1, c.y + 1);
    expectSameCanvas(fast, general);
    expectWipedWhite(fast);
}

TEST_P(FastShapes, DrawAgentIsTheGeneralCircleAndStroke)
{
    const CanvasPoint &c = GetParam();
    // Radii 2 and 3, each with all nine directions, including (0, 0).
    for (const int32_t radius : { 2, 3 }) {
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                SCOPED_TRACE(
                    testing::Message() << "radius " << radius << ", direction " << dx << "," << dy);
                ImageCanvas fast(kCanvasWidth, kCanvasHeight, ImageCanvas::WipeTracking::On);
                ImageCanvas general(kCanvasWidth, kCanvasHeight, ImageCanvas::WipeTracking::On);
                unsettle(fast);
                unsettle(general);
                fast.drawAgent(c.x, c.y, radius, { dx, dy });
                // The qualified call runs Canvas's own drawAgent rather than ImageCanvas's, so the
                // two canvases take different paths to the same picture.
                general.Canvas::drawAgent(c.x, c.y, radius, { dx, dy });
                expectSameCanvas(fast, general);
                expectWipedWhite(fast);
            }
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Points, FastShapes, testing::ValuesIn(kCanvasPoints),
    [](const testing::TestParamInfo<CanvasPoint> &row) { return row.param.name; });

TEST(FastShapes, TrackedWipeClearsManyShapesDrawnOnTheirFastPaths)
{
    // Agents, squares and pixels over one another, as a step leaves them on the agent layer.
    ImageCanvas canvas(kCanvasWidth, kCanvasHeight, ImageCanvas::WipeTracking::On);
    // Every point, the off-image ones included, is drawn over in each of three rounds, and each
    // round must wipe back to white.
    for (int round = 0; round < 3; ++round) {
        for (const CanvasPoint &point : kCanvasPoints) {
            canvas.drawAgent(point.x, point.y, 2, { 1, -1 });
            canvas.fillSquare(point.x + 1, point.y, 4, { 0, 128, 0 });
            canvas.setPixel(point.x - 1, point.y + 2, { 255, 0, 0 });
        }
        ASSERT_NE(paintedPixels(canvas.image()), PixelSet {});
        expectWipedWhite(canvas);
    }
}

TEST(Layers, NewLayersAreWhiteAndOfTheAreasSize)
{
    PictureLayers layers(404, 300);
    layers.CreateLayers();
    for (const RgbImage *image : { &layers.cellImage(), &layers.agentImage() }) {
        EXPECT_EQ(image->width(), 404);
        EXPECT_EQ(image->height(), 300);
        EXPECT_TRUE(paintedPixels(*image).empty());
    }
    layers.cellLayer().setPenColor({ 255, 0, 0 });
    layers.cellLayer().setBrushColor({ 255, 0, 0 });
    layers.cellLayer().Rectangle(0, 0, 2, 2);
    layers.agentLayer().setPenColor({ 0, 128, 0 });
    layers.agentLayer().MoveTo(1, 0);
    layers.agentLayer().LineTo(3, 0);
    // The cell layer paints (0, 0)..(1, 1) red, and the agent line paints (1, 0) and (2, 0) green
    // but not its end (3, 0). Green shows where both layers painted, and white where neither did.
    const RgbImage picture = layers.picture();
    EXPECT_EQ(picture.pixel(0, 0), kRed);
    EXPECT_EQ(picture.pixel(1, 0), kGreen);
    EXPECT_EQ(picture.pixel(2, 0), kGreen);
    EXPECT_EQ(picture.pixel(1, 1), kRed);
    EXPECT_EQ(picture.pixel(3, 0), kWhite);

    // After release and a new create, the cell layer must be white again, not keep the red square.
    layers.ReleaseLayers();
    EXPECT_FALSE(layers.exist());
    layers.CreateLayers();
    EXPECT_TRUE(paintedPixels(layers.cellImage()).empty()) << "every setup gets white layers";
}

} // namespace
