#pragma once

#include "TCell.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

// One field of every cell of the grid, row by row, in one block of memory. Like a pointer, it
// hands out writable elements also when it is itself const.
template <typename T> class DenseArray {
public:
    void assign(size_t count, T value)
    {
        m_items = std::make_unique_for_overwrite<T[]>(count);
        m_size = count;
        std::fill(data(), data() + count, value);
    }
    void release()
    {
        m_items.reset();
        m_size = 0;
    }
    size_t size() const { return m_size; }
    T *data() const { return m_items.get(); }
    T &operator[](size_t index) const { return m_items[index]; }
    T *begin() const { return data(); }
    T *end() const { return data() + m_size; }

private:
    std::unique_ptr<T[]> m_items;
    size_t m_size = 0;
};

// The cells of a world, stored field by field: each field of TCell is a dense array over the grid,
// row by row (index = row * columns + column). The passes over the whole field read and write
// only the arrays they need; the rest of the program sees one cell at a time through a TCell.
class CellGrid {
public:
    // Every field of every cell zero (false).
    void assign(int32_t columns, int32_t rows, int32_t cellSize, int32_t halfCell);
    void release();

    size_t size() const { return Mark.size(); }
    bool empty() const { return size() == 0; }
    TCell operator[](size_t index) const
    {
        return TCell(IsSite[index], IsCenter[index], GrayValue[index], Mark[index],
            DrawnMark[index], State[index], placeOf(index));
    }
    CellPlace placeOf(size_t index) const
    {
        const auto column = static_cast<int32_t>(index % size_t(m_columns));
        const auto row = static_cast<int32_t>(index / size_t(m_columns));
        return { column * m_cellSize + m_halfCell, row * m_cellSize + m_halfCell, m_halfCell };
    }

    // Walks the cells row by row, giving a view of each.
    class Iterator {
    public:
        Iterator(const CellGrid &grid, size_t index)
            : m_grid(&grid)
            , m_index(index)
        {
        }
        TCell operator*() const { return (*m_grid)[m_index]; }
        Iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator!=(const Iterator &other) const { return m_index != other.m_index; }

    private:
        const CellGrid *m_grid;
        size_t m_index;
    };
    Iterator begin() const { return Iterator(*this, 0); }
    Iterator end() const { return Iterator(*this, size()); }

    DenseArray<bool> IsSite;
    DenseArray<bool> IsCenter;
    DenseArray<int32_t> GrayValue;
    DenseArray<int32_t> Mark;
    DenseArray<int32_t> DrawnMark;
    DenseArray<int32_t> State;

private:
    int32_t m_columns = 1;
    int32_t m_cellSize = 0;
    int32_t m_halfCell = 0;
};
