#include "TCell.h"

#include "Rounding.h"

void TCell::addToMark(int32_t amount)
{
    Mark = saturateToInt32(int64_t(Mark) + amount);
}

void TCell::Paint(Canvas &canvas, int32_t threshold)
{
    // The grey level is kept also for sites and center cells, whose colour does not use it.
    GrayValue = CellDrawing::grayValueOf(Mark, threshold);
    CellDrawing::paintPixels(canvas, m_place, CellDrawing::colorOf(IsSite, IsCenter, GrayValue));
    DrawnMark = Mark;
}
