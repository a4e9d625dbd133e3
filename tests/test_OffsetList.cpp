// An agent's view cells packed into four bytes must hold every list that a step or a saved world
// can give: any neighbour offset, (0, 0) too, at any place, in lists of no cell up to eight.
#include "OffsetList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const std::vector<Offset> kAllOffsets = { { -1, -1 }, { 0, -1 }, { 1, -1 }, { -1, 0 }, { 0, 0 },
    { 1, 0 }, { -1, 1 }, { 0, 1 }, { 1, 1 } };

std::vector<Offset> contents(const OffsetList &list)
{
    return std::vector<Offset>(list.begin(), list.end());
}

TEST(OffsetList, HoldsEveryOffsetAtEveryPlaceOfEveryLength)
{
    for (size_t length = 0; length <= OffsetList::kCapacity; ++length) {
        for (size_t start = 0; start < kAllOffsets.size(); ++start) {
            std::vector<Offset> expected;
            OffsetList list;
            for (size_t i = 0; i < length; ++i) {
                expected.push_back(kAllOffsets[(start + i * 4) % kAllOffsets.size()]);
                list.push_back(expected.back());
            }
            ASSERT_EQ(list.size(), length) << "start " << start;
            ASSERT_EQ(list.empty(), length == 0);
            ASSERT_EQ(contents(list), expected) << "length " << length << ", start " << start;
        }
    }
}

TEST(OffsetList, FirstOfKeepsTheFirstCellsOfASector)
{
    std::array<Offset, 8> sector {};
    for (size_t i = 0; i < sector.size(); ++i)
        sector[i] = kDirectionCodeOffsets[(i + 5) % 8];
    const OffsetList whole = OffsetList::of(sector);
    for (size_t count = 0; count <= 8; ++count) {
        const OffsetList first = whole.firstOf(count);
        ASSERT_EQ(
            contents(first), std::vector<Offset>(sector.begin(), sector.begin() + long(count)));
        // The same list built cell by cell is the same list.
        OffsetList built;
        for (size_t i = 0; i < count; ++i)
            built.push_back(sector[i]);
        EXPECT_TRUE(first == built) << count;
    }
}

TEST(OffsetList, ClearedListTakesNewCellsFromTheStart)
{
    OffsetList list;
    for (size_t i = 0; i < 8; ++i)
        list.push_back(kAllOffsets[i]);
    list.clear();
    EXPECT_TRUE(list.empty());
    list.push_back({ 1, 1 });
    EXPECT_EQ(contents(list), (std::vector<Offset> { { 1, 1 } }));
}

} // namespace
