#include "ImageCanvas.h"

#include <algorithm>

namespace {
constexpr size_t kMaxTouchedBoxes = 1 << 16;
const QRgb kWhitePixel = qRgb(255, 255, 255);
} // namespace

ImageCanvas::ImageCanvas(QSize size)
    : m_image(size, QImage::Format_RGB32)
{
    m_image.fill(kWhitePixel);
    m_touched.reserve(1024);
}

void ImageCanvas::touched(QRect area)
{
    if (m_touchedOverflow || area.isEmpty())
        return;
    if (m_touched.size() == kMaxTouchedBoxes) {
        m_touchedOverflow = true;
        m_touched.clear();
        return;
    }
    m_touched.push_back(area);
}

void ImageCanvas::fill(QRect area, QRgb pixel)
{
    area = area.intersected(m_image.rect());
    if (area.isEmpty())
        return;
    const int width = area.width();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(m_image.scanLine(y)) + area.left();
        std::fill(line, line + width, pixel);
    }
    touched(area);
}

void ImageCanvas::plot(int32_t x, int32_t y, QRgb pixel)
{
    if (x < 0 || y < 0 || x >= m_image.width() || y >= m_image.height())
        return;
    reinterpret_cast<QRgb *>(m_image.scanLine(y))[x] = pixel;
}

bool ImageCanvas::coversImage(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    return x1 <= 0 && y1 <= 0 && x2 >= m_image.width() && y2 >= m_image.height();
}

void ImageCanvas::Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (x2 <= x1 || y2 <= y1)
        return;
    if (coversImage(x1, y1, x2, y2) && m_brushColor == kWhitePixel && m_penColor == kWhitePixel
        && !m_touchedOverflow) {
        // The image was all white but for the touched boxes: whiten just those.
        for (const QRect &box : m_touched) {
            for (int y = box.top(); y <= box.bottom(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(m_image.scanLine(y)) + box.left();
                std::fill(line, line + box.width(), kWhitePixel);
            }
        }
        m_touched.clear();
        return;
    }
    const QRect box(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1));
    if (m_penColor == m_brushColor || box.width() <= 2 || box.height() <= 2) {
        fill(box, m_brushColor);
    } else {
        fill(box.adjusted(1, 1, -1, -1), m_brushColor);
    }
    if (m_penColor != m_brushColor) {
        fill(QRect(box.left(), box.top(), box.width(), 1), m_penColor);
        fill(QRect(box.left(), box.bottom(), box.width(), 1), m_penColor);
        fill(QRect(box.left(), box.top(), 1, box.height()), m_penColor);
        fill(QRect(box.right(), box.top(), 1, box.height()), m_penColor);
    }
    if (coversImage(x1, y1, x2, y2) && m_brushColor == kWhitePixel && m_penColor == kWhitePixel) {
        m_touched.clear();
        m_touchedOverflow = false;
    }
}

void ImageCanvas::Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const QSize size(x2 - x1, y2 - y1);
    if (size.width() <= 0 || size.height() <= 0)
        return;
    if (size != m_ellipseSize)
        makeEllipseMask(size);
    const uint8_t *mask = m_ellipseMask.data();
    for (int32_t py = 0; py < size.height(); ++py) {
        for (int32_t px = 0; px < size.width(); ++px, ++mask) {
            if (*mask != kOutside)
                plot(x1 + px, y1 + py, *mask == kRim ? m_penColor : m_brushColor);
        }
    }
    touched(QRect(x1, y1, size.width(), size.height()).intersected(m_image.rect()));
}

void ImageCanvas::makeEllipseMask(QSize size)
{
    // A pixel is inside when its centre lies in the inscribed ellipse; inside pixels with a
    // neighbour outside form the rim.
    const int32_t width = size.width();
    const int32_t height = size.height();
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
    m_ellipseSize = size;
}

void ImageCanvas::MoveTo(int32_t x, int32_t y)
{
    m_penX = x;
    m_penY = y;
}

void ImageCanvas::LineTo(int32_t x, int32_t y)
{
    // Bresenham from the pen position, leaving out the end point. Wider pens are not needed by
    // the picture and are drawn one pixel wide.
    int32_t cx = m_penX;
    int32_t cy = m_penY;
    const int32_t dx = std::abs(x - cx);
    const int32_t dy = -std::abs(y - cy);
    const int32_t sx = cx < x ? 1 : -1;
    const int32_t sy = cy < y ? 1 : -1;
    int32_t error = dx + dy;
    touched(
        QRect(QPoint(std::min(cx, x), std::min(cy, y)), QPoint(std::max(cx, x), std::max(cy, y)))
            .intersected(m_image.rect()));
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
