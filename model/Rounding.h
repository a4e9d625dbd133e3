#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

// Intermediate results that the simulation forms "in extended precision" need a 64-bit
// mantissa; on x86-64 with g++ that is long double (the x87 80-bit format).
static_assert(std::numeric_limits<long double>::digits == 64,
    "the simulation needs an extended-precision long double with a 64-bit mantissa");

using Extended = long double;

// Every conversion of a real number to a whole number rounds to nearest, ties to even. The
// floating-point environment keeps its default rounding mode, which rint follows; unlike
// nearbyint, g++ turns it into one instruction. rint is no constant expression, so tables made
// while compiling round the same way by hand: the value less its whole part is exact.
constexpr int64_t roundHalfEven(Extended value)
{
    if (std::is_constant_evaluated()) {
        const auto whole = static_cast<int64_t>(value); // toward zero
        const Extended rest = value - Extended(whole); // -1 < rest < 1
        const bool isTie = rest == 0.5L || rest == -0.5L;
        if (rest > 0.5L || (isTie && rest > 0 && whole % 2 != 0))
            return whole + 1;
        if (rest < -0.5L || (isTie && rest < 0 && whole % 2 != 0))
            return whole - 1;
        return whole;
    }
    return static_cast<int64_t>(std::rint(value));
}

// Round(sum / 8) for a whole-number sum, without leaving the integers: the quotient of a whole
// number by 8 is exact in extended precision, so this gives the same result.
// With sum = 8q + r (q = floor(sum / 8), r = 0..7): r + 3 + (q & 1) reaches 8 exactly when r is
// above 4, or is 4 with q odd. Plain integer arithmetic, so that a loop over a row of sums is
// vectorised; the sum must be at most the type's largest value minus 4.
template <typename Integer> inline Integer roundDivideBy8(Integer sum)
{
    return (sum + 3 + ((sum >> 3) & 1)) >> 3; // >> floors, also for negative sums
}

inline int32_t saturateToInt32(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}
