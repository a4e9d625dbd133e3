#pragma once

#include "Canvas.h"

#include <QImage>
#include <QRect>

#include <vector>

// A canvas that writes the pixels of an RGB32 image directly. QPainter would give the same
// squares, but a step paints thousands of tiny shapes, and its per-call cost would dominate.
class ImageCanvas : public Canvas {
public:
    explicit ImageCanvas(QSize size);

    void setPenColor(Rgb color) override { m_penColor = pixelOf(color); }
    void setPenWidth(int32_t width) override { m_penWidth = width; }
    void setBrushColor(Rgb color) override { m_brushColor = pixelOf(color); }
    void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void MoveTo(int32_t x, int32_t y) override;
    void LineTo(int32_t x, int32_t y) override;

    const QImage &image() const { return m_image; }

    static QRgb pixelOf(Rgb color) { return qRgb(color.red, color.green, color.blue); }

private:
    void fill(QRect area, QRgb pixel);
    void plot(int32_t x, int32_t y, QRgb pixel);
    void touched(QRect area);
    void makeEllipseMask(QSize size);
    bool coversImage(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;

    QImage m_image;
    QRgb m_penColor = qRgb(0, 0, 0);
    QRgb m_brushColor = qRgb(255, 255, 255);
    int32_t m_penWidth = 1;
    int32_t m_penX = 0;
    int32_t m_penY = 0;

    enum : uint8_t { kOutside, kInside, kRim };
    QSize m_ellipseSize;
    std::vector<uint8_t> m_ellipseMask;

    // Boxes painted since the image was last all white. Whitening the whole image again then only
    // needs these boxes: the agent layer is wiped every step but holds only a few agents.
    std::vector<QRect> m_touched;
    bool m_touchedOverflow = false;
};
