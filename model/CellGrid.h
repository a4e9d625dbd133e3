#pragma once

#include "TCell.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

// One field of every cell of the grid, row by row, in one block of memory. Like a pointer, it
// hands out writable elements also when it is itself const.
template <typename T> class DenseArray {
public:
    // Every value zero. The memory comes from calloc, which leaves fresh pages from the system
    // untouched, since they are zero already: a field that a run never writes (the drawing state
    // of a world whose pictures nobody sees, the State of cells no agent entered) costs no page
    // faults.
    void assignZero(size_t count)
    {
        m_items.reset(static_cast<T *>(std::calloc(count == 0 ? 1 : count, sizeof(T))));
        if (!m_items)
            throw std::bad_alloc();
        m_size = count;
    }
    void assign(size_t count, T value)
    {
        assignZero(count);
        if (value != T {})
            std::fill(data(), data() + count, value);
    }
    void release()
    {
        m_items.reset();
        m_size = 0;
    }
    size_t size() const { return m_size; }
    T *data() const { return m_items.get(); }
    T &operator[](size_t index) const { return m_items.get()[index]; }
    T *begin() const { return data(); }
    T *end() const { return data() + m_size; }

private:
    static_assert(std::is_trivial_v<T>, "calloc's zero bytes must be the value zero");
    struct Free {
        void operator()(T *items) const { std::free(items); }
    };
    std::unique_ptr<T, Free> m_items;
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
