#pragma once

#include "Canvas.h"

#include <algorithm>
#include <cstdint>

// Where a cell is drawn: the pixel of its centre and half the edge of its square. It follows from
// the grid's geometry and stays fixed for the life of a world.
struct CellPlace {
    int32_t positionX = 0;
    int32_t positionY = 0;
    int32_t size = 0;
};

// The drawing rules of a cell, shared by TCell and by the world's passes over all cells.
namespace CellDrawing {
constexpr int64_t kRedrawChange = 5;

// The GrayValue of a cell that a step whose picture was hidden drew, until its pixels are
// written: its grey level is then that of its DrawnMark at the visibility threshold of that step.
// Leaving it to then spares the step the grey level of every cell it draws, and marks the cells
// whose pixels wait, in the array that the step writes anyway. A grey level is never negative.
constexpr int32_t kPendingGray = -1;

// A cell is painted again only when its mark moved by 5 or more since its last painting. The
// difference of two 32-bit marks is formed in 64 bits, where it cannot overflow.
inline bool needsRepaint(int32_t mark, int32_t drawnMark)
{
    const int64_t change = int64_t(mark) - int64_t(drawnMark);
    return change >= kRedrawChange || change <= -kRedrawChange;
}

// The grey level of a mark: a mark must exceed the threshold to show, and 255 or more is black.
inline int32_t grayValueOf(int32_t mark, int32_t threshold)
{
    const int64_t shownMark = mark > threshold ? mark : 0;
    return static_cast<int32_t>(std::clamp<int64_t>(255 - shownMark, 0, 255));
}

// Red for a site (also inside the center block), green for the center, else the grey level.
inline Rgb colorOf(bool isSite, bool isCenter, int32_t grayValue)
{
    return isSite ? Colors::kRed : isCenter ? Colors::kGreen : Colors::greyLevel(grayValue);
}

// The square from (x - size, y - size) to (x + size, y + size). A square of size 0 (cells of one
// pixel) would have no extent; the cell's own pixel is painted instead, so that trails, sites and
// the center show at that size as at every other.
inline void paintPixels(Canvas &canvas, CellPlace place, Rgb color)
{
    if (place.size == 0)
        canvas.setPixel(place.positionX, place.positionY, color);
    else
        canvas.fillSquare(
            place.positionX - place.size, place.positionY - place.size, 2 * place.size, color);
}
} // namespace CellDrawing

// One grid cell: its chemical mark, the site and center flags, and what its drawing needs. The
// world keeps each field of all cells in a dense array of its own (CellGrid), so that a pass over
// the marks streams over 4 bytes a cell; a TCell is a view of one cell whose fields refer into
// those arrays. Copies of a view see the same cell, and a view is valid while its world's grid
// is neither rebuilt nor released.
class TCell {
public:
    static constexpr int64_t kRedrawChange = CellDrawing::kRedrawChange;

    TCell(bool &isSite, bool &isCenter, int32_t &grayValue, int32_t &mark, int32_t &drawnMark,
        int32_t &state, CellPlace place)
        : IsSite(isSite)
        , IsCenter(isCenter)
        , GrayValue(grayValue)
        , Mark(mark)
        , DrawnMark(drawnMark)
        , m_state(state)
        , m_place(place)
    {
    }

    bool &IsSite;
    bool &IsCenter;
    int32_t &GrayValue; // grey level 0..255 of the last drawing
    int32_t &Mark; // the chemical mark; never below 1 once a world runs
    int32_t &DrawnMark; // the Mark at the last drawing

    // The published properties. Position and size follow from the grid's geometry; the fill
    // colour is always 0 and used by nothing.
    int32_t PositionX() const { return m_place.positionX; } // pixel x of the cell's centre
    int32_t PositionY() const { return m_place.positionY; }
    int32_t Size() const { return m_place.size; } // half the edge of the drawn square
    int32_t FillColor() const { return 0; }
    int32_t State() const { return m_state; } // KnowsCenter of the last agent that stepped here
    void setState(int32_t value) { m_state = value; }
    CellPlace place() const { return m_place; }

    // Adds a deposit. Marks saturate at the largest 32-bit value instead of overflowing, which
    // many agents on one cell would otherwise reach.
    void addToMark(int32_t amount);

    // Paints the cell's square unless its mark moved by less than 5 since the last painting.
    // A mark must exceed the threshold to show as grey.
    void Draw(Canvas &canvas, int32_t threshold)
    {
        if (CellDrawing::needsRepaint(Mark, DrawnMark))
            Paint(canvas, threshold);
    }
    // Paints the cell whatever its change: red for a site, green for the center, else grey.
    void Paint(Canvas &canvas, int32_t threshold);

private:
    int32_t &m_state;
    CellPlace m_place;
};

// A cell that holds its own fields, for drawing or testing one cell apart from any world.
struct StandaloneCell {
    explicit StandaloneCell(CellPlace cellPlace)
        : place(cellPlace)
    {
    }
    bool isSite = false;
    bool isCenter = false;
    int32_t grayValue = 0;
    int32_t mark = 0;
    int32_t drawnMark = 0;
    int32_t state = 0;
    CellPlace place;
    TCell view() { return TCell(isSite, isCenter, grayValue, mark, drawnMark, state, place); }
};
