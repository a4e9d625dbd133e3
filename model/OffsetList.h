#pragma once

#include "Angles.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>

// A list of at most eight neighbour offsets in four bytes, where a list of Offsets with its
// length would take 72: an agent keeps its view sector in one, and a million agents each keep
// theirs. Each offset is a nibble, (dx + 1) * 3 + (dy + 1), that is 0 to 8, from the lowest nibble
// on; the first nibble 0xF ends the list, and eight offsets fill all eight nibbles. Any list of
// neighbour offsets fits, in any order, not only the sectors that sniffing makes.
class OffsetList {
public:
    static constexpr size_t kCapacity = 8;

    // The whole of eight offsets, of which firstOf keeps the first few.
    static constexpr OffsetList of(const std::array<Offset, kCapacity> &offsets)
    {
        OffsetList list;
        list.m_bits = 0;
        for (size_t i = 0; i < kCapacity; ++i)
            list.m_bits |= nibbleOf(offsets[i]) << (4 * i);
        return list;
    }
    constexpr OffsetList firstOf(size_t count) const
    {
        assert(count <= size());
        OffsetList list;
        list.m_bits = count == kCapacity ? m_bits : m_bits | (kEmpty << (4 * count));
        return list;
    }

    constexpr size_t size() const
    {
        // Bit 4k of ends is set where nibble k is 0xF; no offset's nibble is.
        const uint32_t ends = m_bits & (m_bits >> 1) & (m_bits >> 2) & (m_bits >> 3) & 0x11111111u;
        return ends == 0 ? kCapacity : size_t(std::countr_zero(ends)) / 4;
    }
    constexpr bool empty() const { return (m_bits & 0xFu) == 0xFu; }
    constexpr Offset operator[](size_t index) const
    {
        // Every smell-guided step asks, and a table is cheaper than dividing by 3.
        constexpr std::array<Offset, 16> kOffsets = [] {
            std::array<Offset, 16> offsets {};
            for (int32_t nibble = 0; nibble < 16; ++nibble)
                offsets[size_t(nibble)] = { nibble / 3 - 1, nibble % 3 - 1 };
            return offsets;
        }();
        return kOffsets[(m_bits >> (4 * index)) & 0xFu];
    }
    constexpr void clear() { m_bits = kEmpty; }
    // The offset's dx and dy must each be -1, 0 or 1, and the list not full.
    constexpr void push_back(Offset offset)
    {
        assert(offset.dx >= -1 && offset.dx <= 1 && offset.dy >= -1 && offset.dy <= 1);
        const size_t at = size();
        assert(at < kCapacity);
        m_bits = (m_bits & ~(0xFu << (4 * at))) | (nibbleOf(offset) << (4 * at));
    }

    class Iterator {
    public:
        Iterator(const OffsetList &list, size_t index)
            : m_list(&list)
            , m_index(index)
        {
        }
        Offset operator*() const { return (*m_list)[m_index]; }
        Iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator!=(const Iterator &other) const { return m_index != other.m_index; }
        bool operator==(const Iterator &other) const { return m_index == other.m_index; }
        using value_type = Offset;
        using difference_type = std::ptrdiff_t;
        using reference = Offset;
        using pointer = void;
        using iterator_category = std::input_iterator_tag;

    private:
        const OffsetList *m_list;
        size_t m_index;
    };
    Iterator begin() const { return Iterator(*this, 0); }
    Iterator end() const { return Iterator(*this, size()); }

    friend bool operator==(OffsetList a, OffsetList b) { return a.m_bits == b.m_bits; }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    static constexpr uint32_t nibbleOf(Offset offset)
    {
        return uint32_t((offset.dx + 1) * 3 + (offset.dy + 1));
    }
    uint32_t m_bits = kEmpty;
};
