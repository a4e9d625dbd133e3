#include "ImageCanvas.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr RgbImage::Pixel kWhitePixel = RgbImage::kWhitePixel;
} // namespace

ImageCanvas::ImageCanvas(int32_t width, int32_t height, WipeTracking tracking)
    : m_image(width, height)
    , m_width(width)
    , m_height(height)
    , m_touchedOverflow(tracking == WipeTracking::Off)
    , m_tracksWipes(tracking == WipeTracking::On)
{
    takePixels();
    m_touched.reserve(1024);
    m_agentCirclePixels = ellipsePixels(2 * kAgentRadius, 2 * kAgentRadius);
}

void ImageCanvas::takePixels()
{
    m_pixels = m_image.line(0);
    m_pixelsPerLine = m_image.width();
}

void ImageCanvas::restorePixels(const RgbImage &image)
{
    m_image = image;
    takePixels();
    m_touched.clear();
    m_touchedOverflow = true;
}

void ImageCanvas::fill(Box box, Pixel pixel)
{
    const Box area = clipped(box);
    if (area.isEmpty())
        return;
    paintBox(area, pixel);
    touched(area);
}

void ImageCanvas::whitenTouched()
{
    // The image was all white but for the touched boxes, which are clipped already.
    for (const Box box : m_touched)
        paintBox(box, kWhitePixel);
    m_touched.clear();
}

void ImageCanvas::Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const Box box { x1, y1, x2, y2 };
    if (box.isEmpty())
        return;
    const Pixel pen = pixelOf(penColor());
    const Pixel brush = pixelOf(brushColor());
    const bool whitensAll = x1 <= 0 && y1 <= 0 && x2 >= m_width && y2 >= m_height
        && brush == kWhitePixel && pen == kWhitePixel;
    if (whitensAll) {
        if (m_touchedOverflow)
            m_image.fill(kWhitePixel);
        else
            whitenTouched();
        m_touched.clear();
        m_touchedOverflow = !m_tracksWipes;
        return;
    }
    fill(box, brush);
    if (pen != brush) {
        fill({ x1, y1, x2, y1 + 1 }, pen);
        fill({ x1, y2 - 1, x2, y2 }, pen);
        fill({ x1, y1, x1 + 1, y2 }, pen);
        fill({ x2 - 1, y1, x2, y2 }, pen);
    }
}

void ImageCanvas::Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const int32_t width = x2 - x1;
    const int32_t height = y2 - y1;
    if (width <= 0 || height <= 0)
        return;
    if (width != m_ellipseWidth || height != m_ellipseHeight) {
        m_ellipsePixels = ellipsePixels(width, height);
        m_ellipseWidth = width;
        m_ellipseHeight = height;
    }
    const Pixel colors[2] = { pixelOf(brushColor()), pixelOf(penColor()) };
    if (x1 >= 0 && y1 >= 0 && x2 <= m_width && y2 <= m_height) {
        // Wholly on the image, as nearly every agent is: no pixel needs a bounds test.
        Pixel *const corner = line(y1) + x1;
        for (const EllipsePixel &pixel : m_ellipsePixels)
            corner[pixel.offset] = colors[pixel.isRim];
        touched({ x1, y1, x2, y2 });
        return;
    }
    for (const EllipsePixel &pixel : m_ellipsePixels)
        plot(x1 + pixel.x, y1 + pixel.y, colors[pixel.isRim]);
    touched(clipped({ x1, y1, x2, y2 }));
}

std::vector<ImageCanvas::EllipsePixel> ImageCanvas::ellipsePixels(
    int32_t width, int32_t height) const
{
    // A pixel is inside when its centre lies in the inscribed ellipse; inside pixels with a
    // neighbour outside form the rim.
    const auto inside = [&](int32_t px, int32_t py) {
        if (px < 0 || py < 0 || px >= width || py >= height)
            return false;
        const double nx = (2.0 * px + 1 - width) / width;
        const double ny = (2.0 * py + 1 - height) / height;
        return nx * nx + ny * ny <= 1.0;
    };
    std::vector<EllipsePixel> pixels;
    for (int32_t py = 0; py < height; ++py) {
        for (int32_t px = 0; px < width; ++px) {
            if (!inside(px, py))
                continue;
            const bool rim = !inside(px - 1, py) || !inside(px + 1, py) || !inside(px, py - 1)
                || !inside(px, py + 1);
            pixels.push_back({ px, py, py * m_pixelsPerLine + px, rim ? 1 : 0 });
        }
    }
    return pixels;
}

template <int32_t Edge> void ImageCanvas::fillSquareOnImage(Box square, Pixel pixel)
{
    // A fixed edge lets the compiler write each row with a few wide stores.
    touched(square);
    Pixel *row = line(square.y1) + square.x1;
    for (int32_t y = 0; y < Edge; ++y, row += m_pixelsPerLine) {
        for (int32_t x = 0; x < Edge; ++x)
            row[x] = pixel;
    }
}

void ImageCanvas::fillSquare(int32_t left, int32_t top, int32_t edge, Rgb color)
{
    setPenColor(color);
    setBrushColor(color);
    const Pixel pixel = pixelOf(color);
    const Box box { left, top, left + edge, top + edge };
    const bool onImage = left >= 0 && top >= 0 && box.x2 <= m_width && box.y2 <= m_height;
    if (onImage) {
        // The squares of the cell sizes 2 to 10; any other takes the general way below.
        switch (edge) {
        case 2:
            return fillSquareOnImage<2>(box, pixel);
        case 4:
            return fillSquareOnImage<4>(box, pixel);
        case 6:
            return fillSquareOnImage<6>(box, pixel);
        case 8:
            return fillSquareOnImage<8>(box, pixel);
        case 10:
            return fillSquareOnImage<10>(box, pixel);
        default:
            break;
        }
    }
    fill(box, pixel);
}

void ImageCanvas::setPixel(int32_t x, int32_t y, Rgb color)
{
    setPenColor(color);
    setBrushColor(color);
    if (uint32_t(x) >= uint32_t(m_width) || uint32_t(y) >= uint32_t(m_height))
        return;
    line(y)[x] = pixelOf(color);
    touched({ x, y, x + 1, y + 1 });
}

void ImageCanvas::drawAgent(int32_t x, int32_t y, int32_t radius, Offset direction)
{
    // The circle's box is x - 2 .. x + 1, the stroke reaches x + 3 dx: all inside x - 3 .. x + 3.
    const bool fast = radius == kAgentRadius && x >= 3 && y >= 3 && x + 3 < m_width
        && y + 3 < m_height && (direction.dx != 0 || direction.dy != 0);
    if (!fast) {
        Canvas::drawAgent(x, y, radius, direction);
        return;
    }
    setPenWidth(1);
    setBrushColor(Colors::kRed);
    setPenColor(Colors::kGreen);
    MoveTo(x + 4 * direction.dx, y + 4 * direction.dy);

    const Pixel colors[2] = { pixelOf(Colors::kRed), pixelOf(Colors::kGrey) };
    Pixel *const corner = line(y - radius) + (x - radius);
    for (const EllipsePixel &pixel : m_agentCirclePixels)
        corner[pixel.offset] = colors[pixel.isRim];
    // The stroke: four pixels one step apart from the agent's own, the end point left out.
    const ptrdiff_t step = direction.dy * m_pixelsPerLine + direction.dx;
    Pixel *stroke = line(y) + x;
    const Pixel green = pixelOf(Colors::kGreen);
    for (int32_t i = 0; i < 4; ++i, stroke += step)
        *stroke = green;
    const int32_t strokeEndX = x + 3 * direction.dx;
    const int32_t strokeEndY = y + 3 * direction.dy;
    touched({ std::min(x - radius, strokeEndX), std::min(y - radius, strokeEndY),
        std::max(x + radius, strokeEndX + 1), std::max(y + radius, strokeEndY + 1) });
}

void ImageCanvas::LineTo(int32_t x, int32_t y)
{
    // Bresenham from the pen position, leaving out the end point. The picture needs no pens
    // wider than one pixel, and wider ones are drawn one pixel wide.
    const Pixel pen = pixelOf(penColor());
    int32_t cx = penX();
    int32_t cy = penY();
    const int32_t dx = std::abs(x - cx);
    const int32_t dy = -std::abs(y - cy);
    const int32_t sx = cx < x ? 1 : -1;
    const int32_t sy = cy < y ? 1 : -1;
    MoveTo(x, y);
    if (dx == 0 && dy == 0)
        return;
    // Every pixel but the end point lies in the box from the start to one step short of the end.
    const int32_t lastX = x == cx ? x : x - sx;
    const int32_t lastY = y == cy ? y : y - sy;
    touched(clipped({ std::min(cx, lastX), std::min(cy, lastY), std::max(cx, lastX) + 1,
        std::max(cy, lastY) + 1 }));
    Pixel *const pixels = m_pixels;
    const ptrdiff_t stride = m_pixelsPerLine;
    const auto width = uint32_t(m_width);
    const auto height = uint32_t(m_height);
    const bool straightOrDiagonal = dx == 0 || dy == 0 || dx == -dy;
    const bool onImage = uint32_t(cx) < width && uint32_t(cy) < height && uint32_t(lastX) < width
        && uint32_t(lastY) < height;
    if (straightOrDiagonal && onImage) {
        // An agent's stroke: Bresenham's pixels are then simply one step apart.
        const ptrdiff_t step = (dy == 0 ? 0 : sy * stride) + (dx == 0 ? 0 : sx);
        Pixel *pixel = pixels + cy * stride + cx;
        for (int32_t i = std::max(dx, -dy); i > 0; --i, pixel += step)
            *pixel = pen;
        return;
    }
    int32_t error = dx + dy;
    while (cx != x || cy != y) {
        if (uint32_t(cx) < width && uint32_t(cy) < height)
            pixels[cy * stride + cx] = pen;
        const int32_t doubled = 2 * error;
        if (doubled >= dy) {
            error += dy;
            cx += sx;
        }
        if (doubled <= dx) {
            error += dx;
            cy += sy;
        }
    }
}
