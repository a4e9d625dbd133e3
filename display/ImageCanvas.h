#pragma once

#include "Canvas.h"
#include "RgbImage.h"

#include <algorithm>
#include <vector>

// A canvas that writes the pixels of an image directly: a step paints thousands of tiny shapes,
// and a general painter's per-call cost would dominate.
class ImageCanvas : public Canvas {
public:
    // A canvas that tracks what it paints can be wiped white by painting over only that; worth it
    // for a layer that is wiped every step, a waste for one that never is.
    enum class WipeTracking { Off, On };
    ImageCanvas(int32_t width, int32_t height, WipeTracking tracking);

    void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void LineTo(int32_t x, int32_t y) override;

    // The shapes a step paints by the hundreds, written pixel by pixel with no general routine.
    void fillSquare(int32_t left, int32_t top, int32_t edge, Rgb color) override;
    void setPixel(int32_t x, int32_t y, Rgb color) override;
    void drawAgent(int32_t x, int32_t y, int32_t radius, Offset direction) override;

    const RgbImage &image() const { return m_image; }
    // Takes the pixels of an image of the canvas's size, as a saved picture gives them back. What
    // was painted on it is not known, so the next wipe whitens the whole canvas.
    void restorePixels(const RgbImage &image);

private:
    using Pixel = RgbImage::Pixel;
    static constexpr Pixel pixelOf(Rgb color) { return RgbImage::pixelOf(color); }

    // A half-open box of pixels: x1 <= x < x2, y1 <= y < y2.
    struct Box {
        int32_t x1, y1, x2, y2;
        bool isEmpty() const { return x2 <= x1 || y2 <= y1; }
    };

    Pixel *line(int32_t y) const { return m_pixels + y * m_pixelsPerLine; }
    Box clipped(Box box) const
    {
        return { std::max(box.x1, 0), std::max(box.y1, 0), std::min(box.x2, m_width),
            std::min(box.y2, m_height) };
    }
    // The area must lie on the image. Locals throughout: a pixel store could alias the members,
    // which would then be read anew for every pixel. A plain loop: the boxes are a few pixels
    // wide, too short for memset.
    void paintBox(Box area, Pixel pixel)
    {
        Pixel *row = line(area.y1) + area.x1;
        const ptrdiff_t stride = m_pixelsPerLine;
        const int32_t width = area.x2 - area.x1;
        for (int32_t y = area.y1; y < area.y2; ++y, row += stride) {
            for (int32_t x = 0; x < width; ++x)
                row[x] = pixel;
        }
    }
    void fill(Box box, Pixel pixel);
    void plot(int32_t x, int32_t y, Pixel pixel)
    {
        if (uint32_t(x) < uint32_t(m_width) && uint32_t(y) < uint32_t(m_height))
            line(y)[x] = pixel;
    }
    void touched(Box box)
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
    static constexpr size_t kMaxTouchedBoxes = 1 << 16;
    void whitenTouched();
    struct EllipsePixel;
    std::vector<EllipsePixel> ellipsePixels(int32_t width, int32_t height) const;
    // A square of Edge pixels, wholly on the image.
    template <int32_t Edge> void fillSquareOnImage(Box square, Pixel pixel);

    // The canvas writes through a pointer to the pixels, taken anew whenever the image is replaced.
    void takePixels();
    RgbImage m_image;
    Pixel *m_pixels = nullptr;
    ptrdiff_t m_pixelsPerLine = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;

    // The pixels of an ellipse, from its box's top-left corner.
    struct EllipsePixel {
        int32_t x, y;
        ptrdiff_t offset; // from the corner, in the image's pixels
        int32_t isRim; // 1: pen colour, 0: brush colour
    };
    // Those of the last ellipse size drawn.
    int32_t m_ellipseWidth = 0;
    int32_t m_ellipseHeight = 0;
    std::vector<EllipsePixel> m_ellipsePixels;
    // Those of an agent's circle, radius 2: the 4 x 4 box.
    static constexpr int32_t kAgentRadius = 2;
    std::vector<EllipsePixel> m_agentCirclePixels;

    // Boxes painted since the image was last all white. Whitening the whole image again then only
    // needs these boxes: the agent layer is wiped every step but holds only a few agents.
    std::vector<Box> m_touched;
    bool m_touchedOverflow = false;
    bool m_tracksWipes = false;
};
