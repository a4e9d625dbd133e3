#include "Rounding.h"

#include <gtest/gtest.h>

#include <limits>

struct RoundCase {
    const char *name;
    long double value;
    int64_t expected;
};
const RoundCase kRoundCases[] = {
    { "half_to_even_zero", 0.5L, 0 },
    { "one_and_half", 1.5L, 2 },
    { "two_and_half", 2.5L, 2 },
    { "minus_half", -0.5L, 0 },
    { "minus_one_and_half", -1.5L, -2 },
    { "just_above_half", 0.5000000001L, 1 },
    { "four_and_half", 4.5L, 4 },
    { "just_below", 2.4999999999L, 2 },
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
