#include "ImageCanvas.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr size_t kMaxTouchedBoxes = 1 << 16;
const QRgb kWhitePixel = qRgb(255, 255, 255);
} // namespace

ImageCanvas::ImageCanvas(QSize size, WipeTracking tracking)
    : m_image(size, QImage::Format_RGB32)
    , m_width(size.width())
    , m_height(size.height())
    , m_touchedOverflow(tracking == WipeTracking::Off)
    , m_tracksWipes(tracking == WipeTracking::On)
{
    m_image.fill(kWhitePixel);
    takePixels();
    m_touched.reserve(1024);
}

void ImageCanvas::takePixels()
{
    m_pixels = reinterpret_cast<QRgb *>(m_image.bits()); // bits() detaches a shared image
    m_pixelsPerLine = m_image.bytesPerLine() / qsizetype(sizeof(QRgb));
}

ImageCanvas::Box ImageCanvas::clipped(Box box) const
{
    return { std::max(box.x1, 0), std::max(box.y1, 0), std::min(box.x2, m_width),
        std::min(box.y2, m_height) };
}

void ImageCanvas::touched(Box box)
{
    if (m_touchedOverflow || box.isEmpty())
        return;
    if (m_touched.size() == kMaxTouchedBoxes) {
        m_touchedOverflow = true;
        m_touched.clear();
        return;
    }
    m_touched.push_back(box);
}

void ImageCanvas::fill(Box box, QRgb pixel)
{
    box = clipped(box);
    if (box.isEmpty())
        return;
    for (int32_t y = box.y1; y < box.y2; ++y)
        std::fill(line(y) + box.x1, line(y) + box.x2, pixel);
    touched(box);
}

void ImageCanvas::whitenTouched()
{
    // The image was all white but for the touched boxes.
    for (const Box &box : m_touched) {
        for (int32_t y = box.y1; y < box.y2; ++y) {
            // A plain loop: the boxes are mostly four pixels wide, too short for a memset call.
            QRgb *row = line(y);
            for (int32_t x = box.x1; x < box.x2; ++x)
                row[x] = kWhitePixel;
        }
    }
    m_touched.clear();
}

void ImageCanvas::Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const Box box { x1, y1, x2, y2 };
    if (box.isEmpty())
        return;
    ownPixels();
    const bool whitensAll = x1 <= 0 && y1 <= 0 && x2 >= m_width && y2 >= m_height
        && m_brushColor == kWhitePixel && m_penColor == kWhitePixel;
    if (whitensAll) {
        if (m_touchedOverflow)
            m_image.fill(kWhitePixel);
        else
            whitenTouched();
        m_touched.clear();
        m_touchedOverflow = !m_tracksWipes;
        return;
    }
    fill(box, m_brushColor);
    if (m_penColor != m_brushColor) {
        fill({ x1, y1, x2, y1 + 1 }, m_penColor);
        fill({ x1, y2 - 1, x2, y2 }, m_penColor);
        fill({ x1, y1, x1 + 1, y2 }, m_penColor);
        fill({ x2 - 1, y1, x2, y2 }, m_penColor);
    }
}

void ImageCanvas::Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const int32_t width = x2 - x1;
    const int32_t height = y2 - y1;
    if (width <= 0 || height <= 0)
        return;
    ownPixels();
    if (width != m_ellipseWidth || height != m_ellipseHeight)
        makeEllipseMask(width, height);
    const uint8_t *mask = m_ellipseMask.data();
    if (x1 >= 0 && y1 >= 0 && x2 <= m_width && y2 <= m_height) {
        // Wholly on the image, as nearly every agent is: no pixel needs a bounds test.
        for (int32_t py = y1; py < y2; ++py) {
            QRgb *row = line(py);
            for (int32_t px = x1; px < x2; ++px, ++mask) {
                if (*mask != kOutside)
                    row[px] = *mask == kRim ? m_penColor : m_brushColor;
            }
        }
        touched({ x1, y1, x2, y2 });
        return;
    }
    for (int32_t py = y1; py < y2; ++py) {
        for (int32_t px = x1; px < x2; ++px, ++mask) {
            if (*mask != kOutside)
                plot(px, py, *mask == kRim ? m_penColor : m_brushColor);
        }
    }
    touched(clipped({ x1, y1, x2, y2 }));
}

void ImageCanvas::makeEllipseMask(int32_t width, int32_t height)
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
    m_ellipseMask.assign(size_t(width) * size_t(height), kOutside);
    for (int32_t py = 0; py < height; ++py) {
        for (int32_t px = 0; px < width; ++px) {
            if (!inside(px, py))
                continue;
            const bool rim = !inside(px - 1, py) || !inside(px + 1, py) || !inside(px, py - 1)
                || !inside(px, py + 1);
            m_ellipseMask[size_t(py) * size_t(width) + size_t(px)] = rim ? kRim : kInside;
        }
    }
    m_ellipseWidth = width;
    m_ellipseHeight = height;
}

void ImageCanvas::MoveTo(int32_t x, int32_t y)
{
    m_penX = x;
    m_penY = y;
}

void ImageCanvas::LineTo(int32_t x, int32_t y)
{
    // Bresenham from the pen position, leaving out the end point. The picture needs no pens
    // wider than one pixel, and wider ones are drawn one pixel wide.
    ownPixels();
    int32_t cx = m_penX;
    int32_t cy = m_penY;
    touched(
        clipped({ std::min(cx, x), std::min(cy, y), std::max(cx, x) + 1, std::max(cy, y) + 1 }));
    const int32_t dx = std::abs(x - cx);
    const int32_t dy = -std::abs(y - cy);
    const int32_t sx = cx < x ? 1 : -1;
    const int32_t sy = cy < y ? 1 : -1;
    int32_t error = dx + dy;
    while (cx != x || cy != y) {
        plot(cx, cy, m_penColor);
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
    m_penX = x;
    m_penY = y;
}
