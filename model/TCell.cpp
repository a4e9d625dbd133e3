#include "TCell.h"

#include "Rounding.h"

#include <algorithm>

void TCell::addToMark(int32_t amount)
{
    Mark = saturateToInt32(int64_t(Mark) + amount);
}

void TCell::Paint(Canvas &canvas, int32_t threshold)
{
    const int64_t shownMark = Mark > threshold ? Mark : 0;
    GrayValue = static_cast<int32_t>(std::clamp<int64_t>(255 - shownMark, 0, 255));
    const Rgb color = IsSite ? Colors::kRed
        : IsCenter           ? Colors::kGreen
                             : Colors::greyLevel(GrayValue);
    canvas.setPenColor(color);
    canvas.setBrushColor(color);
    canvas.Rectangle(
        m_positionX - m_size, m_positionY - m_size, m_positionX + m_size, m_positionY + m_size);
    DrawnMark = Mark;
}
