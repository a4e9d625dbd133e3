#pragma once

#include "Canvas.h"

#include <cstdint>
#include <vector>

// A picture of opaque colours, without a toolkit. Each pixel is one 32-bit word 0xffRRGGBB, row
// after row with no padding: the layout of Qt's RGB32 images, so that a window shows the pixels
// without copying them, and the layout the saved worlds keep. A copy is a copy of the pixels.
class RgbImage {
public:
    using Pixel = uint32_t;
    static constexpr Pixel kWhitePixel = 0xffffffffu;

    static constexpr Pixel pixelOf(Rgb color)
    {
        return 0xff000000u | uint32_t(color.red) << 16 | uint32_t(color.green) << 8 | color.blue;
    }
    static constexpr Rgb colorOf(Pixel pixel)
    {
        return { uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel) };
    }

    RgbImage() = default;
    // Every pixel white.
    RgbImage(int32_t width, int32_t height)
        : m_width(width)
        , m_height(height)
        , m_pixels(size_t(width) * size_t(height), kWhitePixel)
    {
    }

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    bool isEmpty() const { return m_pixels.empty(); }
    // The pixel at (x, y), which must lie on the image.
    Pixel pixel(int32_t x, int32_t y) const { return line(y)[x]; }
    void setPixel(int32_t x, int32_t y, Pixel pixel) { line(y)[x] = pixel; }
    Pixel *line(int32_t y) { return m_pixels.data() + size_t(y) * size_t(m_width); }
    const Pixel *line(int32_t y) const { return m_pixels.data() + size_t(y) * size_t(m_width); }
    void fill(Pixel pixel) { m_pixels.assign(m_pixels.size(), pixel); }

    friend bool operator==(const RgbImage &, const RgbImage &) = default;

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<Pixel> m_pixels;
};
