#include "CellGrid.h"

void CellGrid::assign(int32_t columns, int32_t rows, int32_t cellSize, int32_t halfCell)
{
    const size_t count = size_t(columns) * size_t(rows);
    IsSite.assign(count, false);
    IsCenter.assign(count, false);
    GrayValue.assign(count, 0);
    Mark.assign(count, 0);
    DrawnMark.assign(count, 0);
    State.assign(count, 0);
    m_columns = columns;
    m_cellSize = cellSize;
    m_halfCell = halfCell;
}

void CellGrid::release()
{
    IsSite.release();
    IsCenter.release();
    GrayValue.release();
    Mark.release();
    DrawnMark.release();
    State.release();
}
