// The grid passes' inner loops against one-cell-at-a-time computations: here the flagging of
// trail cells into bit words, whose vectors break where a row's cells cross their blocks or the
// words' 64 bits, and the damping done in whole numbers. (The diffusion's rows are checked whole
// against the rule in test_GridPasses.)
#include "GridKernels.h"
#include "Parameters.h"
#include "Rounding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

struct FlagRowsCase {
    const char *name;
    size_t columns;
};
void PrintTo(const FlagRowsCase &c, std::ostream *os)
{
    *os << c.name;
}

// Widths around the 16- and 32-cell blocks and the 64-bit words, one row under and over each.
const FlagRowsCase kFlagRowsCases[] = {
    { "one_column", 1 },
    { "fifteen", 15 },
    { "sixteen", 16 },
    { "seventeen", 17 },
    { "thirty_one", 31 },
    { "thirty_two", 32 },
    { "thirty_three", 33 },
    { "sixty_three", 63 },
    { "sixty_four", 64 },
    { "sixty_five", 65 },
    { "sixty_seven_as_the_default_world", 67 },
    { "one_hundred_twenty_seven", 127 },
    { "one_hundred_twenty_eight", 128 },
    { "one_hundred_twenty_nine", 129 },
    { "two_hundred_one", 201 },
};

class FlagRowsAbove : public testing::TestWithParam<FlagRowsCase> { };

TEST_P(FlagRowsAbove, EveryBitIsItsCellsCompareAndThePaddingIsClear)
{
    const size_t columns = GetParam().columns;
    const size_t words = (columns + 63) / 64;
    constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
    constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();
    std::mt19937 random { static_cast<unsigned>(columns) };
    // Marks near the thresholds and at the ends of the range, where a compare turned around or
    // a saturating pack would go wrong.
    const int32_t values[] = { kLowest, kLowest + 1, -1, 0, 1, 49, 50, 51, kHighest - 1, kHighest };
    for (const size_t rows : { size_t(1), size_t(2), size_t(5) }) {
        for (const int32_t threshold : { kLowest, -1, 0, 50, kHighest - 1, kHighest }) {
            std::vector<int32_t> marks(columns * rows);
            for (int32_t &mark : marks)
                mark = values[random() % std::size(values)];
            // One row of the five left without a trail cell, so that its row flag is seen clear.
            if (rows == 5) {
                for (size_t c = 0; c < columns; ++c)
                    marks[2 * columns + c] = kLowest;
            }
            // The way this processor takes, and the way of one without AVX2.
            for (const auto flag :
                { &GridKernels::flagRowsAbove, &GridKernels::flagRowsAboveBaseline }) {
                std::vector<uint64_t> bits(words * rows, ~uint64_t(0));
                std::vector<uint8_t> rowIsMarked(rows, 7);
                flag(marks.data(), columns, rows, bits.data(), rowIsMarked.data(), threshold);
                SCOPED_TRACE(std::string(flag == &GridKernels::flagRowsAbove ? "" : "baseline, ")
                    + "rows " + std::to_string(rows) + ", threshold " + std::to_string(threshold));
                for (size_t row = 0; row < rows; ++row) {
                    bool anyAbove = false;
                    for (size_t bit = 0; bit < words * 64; ++bit) {
                        const bool isSet = (bits[row * words + bit / 64] >> (bit % 64)) & 1;
                        const bool isAbove =
                            bit < columns && marks[row * columns + bit] > threshold;
                        ASSERT_EQ(isSet, isAbove) << "row " << row << ", bit " << bit;
                        anyAbove = anyAbove || isAbove;
                    }
                    ASSERT_EQ(rowIsMarked[row], anyAbove ? 1 : 0) << "row " << row;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, FlagRowsAbove, testing::ValuesIn(kFlagRowsCases),
    [](const testing::TestParamInfo<FlagRowsCase> &row) { return row.param.name; });

// For every rate the scroll bar sets, a damping product, where one is offered, is Round(mean * k)
// in extended precision for every mean of the table; it is offered for the rates whose products
// never fall on a half exactly (all but 25, 50 and 75 hundredths), the large world's 0.1 among
// them, and refused for a factor outside 0..1 or a table whose products would pass 32 bits.
TEST(DampingProduct, IsTheExtendedRoundingForEveryMeanOfTheTable)
{
    constexpr int32_t kTableSize = 4096;
    std::vector<int32_t> table(kTableSize);
    for (int32_t percent = 0; percent <= 100; ++percent) {
        SCOPED_TRACE(testing::Message() << "rate " << percent << "%");
        const auto k = static_cast<double>(1.0L - evaporationRateOfPercent(percent));
        for (int32_t mean = 0; mean < kTableSize; ++mean)
            table[size_t(mean)] = int32_t(roundHalfEven(Extended(mean) * Extended(k)));
        const auto product = GridKernels::dampingProductOf(k, table.data(), kTableSize);
        const bool onHalves = percent == 25 || percent == 50 || percent == 75;
        ASSERT_EQ(product.has_value(), !onHalves);
        if (!product)
            continue;
        for (uint32_t mean = 0; mean < uint32_t(kTableSize); ++mean) {
            const uint32_t damped =
                (mean * product->multiplier + product->addend) >> GridKernels::kDampingShift;
            ASSERT_EQ(int64_t(damped), roundHalfEven(Extended(mean) * Extended(k)))
                << "mean " << mean;
        }
    }
    EXPECT_FALSE(GridKernels::dampingProductOf(1.5, table.data(), kTableSize));
    EXPECT_FALSE(GridKernels::dampingProductOf(-0.5, table.data(), kTableSize));
    std::vector<int32_t> longTable(2 * kTableSize, 0);
    EXPECT_FALSE(GridKernels::dampingProductOf(0, longTable.data(), 2 * kTableSize));
}

} // namespace
