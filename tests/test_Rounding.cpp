#include "Rounding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <random>

struct RoundCase {
    const char *name;
    long double value;
    int64_t expected;
};
constexpr RoundCase kRoundCases[] = {
    { "half_to_even_zero", 0.5L, 0 },
    { "one_and_half", 1.5L, 2 },
    { "two_and_half", 2.5L, 2 },
    { "minus_half", -0.5L, 0 },
    { "minus_one_and_half", -1.5L, -2 },
    { "just_above_half", 0.5000000001L, 1 },
    { "four_and_half", 4.5L, 4 },
    { "just_below", 2.4999999999L, 2 },
    { "minus_two_and_half", -2.5L, -2 },
    { "minus_three_and_half", -3.5L, -4 },
    { "minus_just_above_half", -0.5000000001L, -1 },
    { "minus_just_below_half", -0.4999999999L, 0 },
    { "minus_just_below_whole", -6.9999999999L, -7 },
    { "large_odd_and_half", 1099511627777.5L, 1099511627778 },
    { "large_even_and_half", -1099511627776.5L, -1099511627776 },
};
void PrintTo(const RoundCase &c, std::ostream *os)
{
    *os << c.name;
}
class RoundHalfEven : public testing::TestWithParam<RoundCase> { };
TEST_P(RoundHalfEven, GoesToNearestEven)
{
    EXPECT_EQ(roundHalfEven(GetParam().value), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, RoundHalfEven, testing::ValuesIn(kRoundCases),
    [](const testing::TestParamInfo<RoundCase> &row) { return row.param.name; });

// Tables made while compiling round without rint, which is no constant expression; they must
// round every case as rint does at run time.
constexpr auto kRoundedWhileCompiling = [] {
    std::array<int64_t, std::size(kRoundCases)> rounded {};
    for (size_t i = 0; i < rounded.size(); ++i)
        rounded[i] = roundHalfEven(kRoundCases[i].value);
    return rounded;
}();
TEST(RoundHalfEvenWhileCompiling, RoundsEveryCaseAsAtRunTime)
{
    for (size_t i = 0; i < std::size(kRoundCases); ++i)
        EXPECT_EQ(kRoundedWhileCompiling[i], kRoundCases[i].expected) << kRoundCases[i].name;
}

TEST(RoundDivideBy8, MatchesExtendedDivisionForEverySmallSum)
{
    for (int64_t sum = -100; sum <= 2000; ++sum) {
        ASSERT_EQ(roundDivideBy8(sum), roundHalfEven(Extended(sum) / 8)) << sum;
        ASSERT_EQ(roundDivideBy8(int32_t(sum)), roundHalfEven(Extended(sum) / 8)) << sum;
    }
}

TEST(RoundDivideBy8, MatchesExtendedDivisionAtTheEndsOfItsRange)
{
    // The 32-bit form takes sums up to its largest value minus 4, the diffusion's sums of eight
    // marks far beyond 32 bits.
    constexpr int32_t kLargest32 = std::numeric_limits<int32_t>::max() - 4;
    for (int32_t sum = kLargest32 - 20; sum < kLargest32; ++sum)
        ASSERT_EQ(roundDivideBy8(sum), roundHalfEven(Extended(sum) / 8)) << sum;
    ASSERT_EQ(roundDivideBy8(kLargest32), roundHalfEven(Extended(kLargest32) / 8));
    for (int64_t sum = 8LL * 2147483647 - 20; sum <= 8LL * 2147483647 + 20; ++sum)
        ASSERT_EQ(roundDivideBy8(sum), roundHalfEven(Extended(sum) / 8)) << sum;
    for (int64_t sum = -8LL * 2147483648 - 20; sum <= -8LL * 2147483648 + 20; ++sum)
        ASSERT_EQ(roundDivideBy8(sum), roundHalfEven(Extended(sum) / 8)) << sum;
}

// The share as the native build forms it, in the x87's extended precision.
double x87Share(int32_t part, int64_t whole)
{
    return static_cast<double>(Extended(part) / Extended(whole) * 100);
}

TEST(PercentShareAsX87, MatchesTheX87ForEveryShareOfATotalUpTo1200)
{
    // Every mark of every total of a view up to 1200, 721,800 pairs; among them are the shares
    // where rounding the quotient once, as a wider long double does, gives another double.
    __extension__ using Quad = __float128;
    int64_t onceRoundedDiffers = 0;
    for (int64_t total = 1; total <= 1200; ++total) {
        for (int32_t mark = 0; mark <= total; ++mark) {
            const double expected = x87Share(mark, total);
            ASSERT_EQ(percentShareAsX87(mark, total), expected) << mark << " / " << total;
            onceRoundedDiffers += double(Quad(mark) / Quad(total) * 100) != expected;
        }
    }
    EXPECT_GT(onceRoundedDiffers, 0);
}

TEST(PercentShareAsX87, MatchesTheX87ForRandomSharesOfEveryMagnitude)
{
    std::mt19937_64 random(2026);
    const int64_t largestTotal = 8LL * std::numeric_limits<int32_t>::max();
    for (int i = 0; i < 2000000; ++i) {
        // Totals of every bit length up to eight of the largest marks, and marks up to the total.
        const int64_t total = 1 + int64_t(random() % uint64_t(largestTotal >> (random() % 34)));
        const auto mark = int32_t(random() % uint64_t(std::min<int64_t>(total, INT32_MAX) + 1));
        ASSERT_EQ(percentShareAsX87(mark, total), x87Share(mark, total)) << mark << " / " << total;
        ASSERT_EQ(percentShareAsX87(-mark, total), x87Share(-mark, total))
            << -mark << " / " << total;
    }
    const int32_t largestMark = std::numeric_limits<int32_t>::max();
    for (const int64_t total : { int64_t(1), int64_t(largestMark), largestTotal })
        EXPECT_EQ(percentShareAsX87(largestMark, total), x87Share(largestMark, total)) << total;
}
