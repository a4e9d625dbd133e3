#pragma once

#include <array>
#include <cassert>
#include <cstddef>

// A list of at most N values kept inside its owner: a view sector has at most eight cells, and
// rebuilding it every step must not allocate.
template <typename T, size_t N> class SmallList {
public:
    void clear() { m_size = 0; }
    void push_back(const T &value)
    {
        assert(m_size < N);
        m_items[m_size++] = value;
    }
    // The first `count` of the values, which must hold all N: copying all N, a fixed size, is
    // cheaper than a copy of a varying length.
    void assign(const std::array<T, N> &values, size_t count)
    {
        assert(count <= N);
        m_items = values;
        m_size = count;
    }
    void resize(size_t size)
    {
        assert(size <= N);
        m_size = size;
    }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T &operator[](size_t index) { return m_items[index]; }
    const T &operator[](size_t index) const { return m_items[index]; }
    const T *begin() const { return m_items.data(); }
    const T *end() const { return m_items.data() + m_size; }

private:
    std::array<T, N> m_items {};
    size_t m_size = 0;
};
