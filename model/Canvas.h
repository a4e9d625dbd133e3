#pragma once

#include "Angles.h"

#include <cstdint>

// A 24-bit colour.
struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    friend bool operator==(Rgb, Rgb) = default;
};

namespace Colors {
constexpr Rgb kWhite { 255, 255, 255 };
constexpr Rgb kRed { 255, 0, 0 };
constexpr Rgb kGreen { 0, 128, 0 };
constexpr Rgb kGrey { 128, 128, 128 };
// Walls: a dark slate blue, so that a wall never looks like a black, saturated trail.
constexpr Rgb kWall { 47, 62, 102 };
constexpr Rgb greyLevel(int32_t level)
{
    return { uint8_t(level), uint8_t(level), uint8_t(level) };
}
} // namespace Colors

// The drawing surface that cells and agents paint on; display/ implements it on an image, so the
// model stays free of any toolkit. Coordinates are pixels, x to the right and y downward; what
// falls outside the surface is dropped. The pen, the brush and the pen position are settings
// that stay in force until they are set again; they are kept here, and only the shapes are
// left to the surface, so that a step pays for one call per shape.
class Canvas {
public:
    virtual ~Canvas() = default;

    void setPenColor(Rgb color) { m_penColor = color; }
    void setPenWidth(int32_t width) { m_penWidth = width; }
    void setBrushColor(Rgb color) { m_brushColor = color; }
    void MoveTo(int32_t x, int32_t y)
    {
        m_penX = x;
        m_penY = y;
    }
    Rgb penColor() const { return m_penColor; }
    int32_t penWidth() const { return m_penWidth; }
    Rgb brushColor() const { return m_brushColor; }
    int32_t penX() const { return m_penX; }
    int32_t penY() const { return m_penY; }

    // Covers x1 <= x < x2 and y1 <= y < y2: a one-pixel rim in the pen colour, the inside in the
    // brush colour. An empty box paints nothing.
    virtual void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    // The ellipse inscribed in the same box of pixels, rim in the pen colour, inside in the brush.
    virtual void Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    // From the pen position up to, but not including, (x, y); the pen position becomes (x, y).
    virtual void LineTo(int32_t x, int32_t y) = 0;

    // The two shapes that a step paints by the hundreds, for which a surface may write the pixels
    // directly instead of going through the general shapes. Each leaves the same pixels and the
    // same pen, brush and pen position as the general calls written out here.

    // A square of one colour, pen and brush alike: Rectangle(left, top, left + edge, top + edge).
    virtual void fillSquare(int32_t left, int32_t top, int32_t edge, Rgb color)
    {
        setPenColor(color);
        setBrushColor(color);
        Rectangle(left, top, left + edge, top + edge);
    }
    // One pixel in the given colour, which becomes the pen and brush colour as for a square.
    virtual void setPixel(int32_t x, int32_t y, Rgb color) = 0;
    // An agent: a circle of the given radius around (x, y), grey rim and red inside, and a green
    // stroke of four pixels from (x, y) along the direction.
    virtual void drawAgent(int32_t x, int32_t y, int32_t radius, Offset direction)
    {
        setPenWidth(1);
        setPenColor(Colors::kGrey);
        setBrushColor(Colors::kRed);
        Ellipse(x - radius, y - radius, x + radius, y + radius);
        setPenColor(Colors::kGreen);
        MoveTo(x, y);
        LineTo(x + 4 * direction.dx, y + 4 * direction.dy);
    }

private:
    Rgb m_penColor { 0, 0, 0 };
    Rgb m_brushColor { 255, 255, 255 };
    int32_t m_penWidth = 1;
    int32_t m_penX = 0;
    int32_t m_penY = 0;
};

// The two picture layers over the drawing area: cells below, agents above with white see-through.
class LayerHost {
public:
    virtual ~LayerHost() = default;
    // Two new layers of the drawing area's size, white in every pixel.
    virtual void CreateLayers() = 0;
    virtual void ReleaseLayers() = 0;
    virtual Canvas &cellLayer() = 0;
    virtual Canvas &agentLayer() = 0;
};
