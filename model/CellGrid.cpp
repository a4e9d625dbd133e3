/*
 * Sizes every per-cell array to columns times rows, all zeroed, and records the grid's column
 * count and cell sizes; release frees those arrays.
 */
#include "CellGrid.h"

void CellGrid::assign(int32_t columns, int32_t rows, int32_t cellSize, int32_t halfCell)
{
    // The product is taken in size_t, so it cannot overflow as an int32_t product could.
    const size_t count = size_t(columns) * size_t(rows);
    IsSite.assignZero(count);
    IsCenter.assignZero(count);
    GrayValue.assignZero(count);
    Mark.assignZero(count);
    DrawnMark.assignZero(count);
    State.assignZero(count);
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
