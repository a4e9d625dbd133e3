#pragma once

#include "Canvas.h"

#include <cstdint>

// One grid cell: its chemical mark, the site and center flags, and what its drawing needs.
class TCell {
public:
    static constexpr int64_t kRedrawChange = 5;

    TCell() = default;
    TCell(int32_t positionX, int32_t positionY, int32_t size, int32_t fillColor)
        : m_positionX(positionX)
        , m_positionY(positionY)
        , m_size(size)
        , m_fillColor(fillColor)
    {
    }

    bool IsSite = false;
    bool IsCenter = false;
    int32_t GrayValue = 0; // grey level 0..255 of the last drawing
    int32_t Mark = 0; // the chemical mark; never below 1 once a world runs
    int32_t DrawnMark = 0; // the Mark at the last drawing

    int32_t PositionX() const { return m_positionX; } // pixel x of the cell's centre
    int32_t PositionY() const { return m_positionY; }
    int32_t Size() const { return m_size; } // half the edge of the drawn square
    int32_t FillColor() const { return m_fillColor; } // set to 0, used by nothing
    int32_t State() const { return m_state; } // KnowsCenter of the last agent that stepped here
    void setPositionX(int32_t value) { m_positionX = value; }
    void setPositionY(int32_t value) { m_positionY = value; }
    void setSize(int32_t value) { m_size = value; }
    void setFillColor(int32_t value) { m_fillColor = value; }
    void setState(int32_t value) { m_state = value; }

    // Adds a deposit. Marks saturate at the largest 32-bit value instead of overflowing, which
    // many agents on one cell would otherwise reach.
    void addToMark(int32_t amount);

    // Paints the cell's square unless its mark moved by less than 5 since the last painting.
    // A mark must exceed the threshold to show as grey.
    void Draw(Canvas &canvas, int32_t threshold)
    {
        // Most cells change little from step to step: decide that here, without a call.
        const int64_t change = int64_t(Mark) - int64_t(DrawnMark);
        if (change < kRedrawChange && change > -kRedrawChange)
            return;
        Paint(canvas, threshold);
    }
    // Paints the cell whatever its change: red for a site, green for the center, else grey.
    void Paint(Canvas &canvas, int32_t threshold);

private:
    int32_t m_positionX = 0;
    int32_t m_positionY = 0;
    int32_t m_size = 0;
    int32_t m_fillColor = 0;
    int32_t m_state = 0;
};
