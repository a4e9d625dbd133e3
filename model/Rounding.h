#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

// Intermediate results that the simulation forms "in extended precision" need a 64-bit
// mantissa; on x86-64 with g++ that is long double (the x87 80-bit format). WebAssembly's long
// double is the 128-bit format (113 bits), computed in software: every extended expression of the
// simulation then gives the same double as on the x87 but a view cell's share, which rounds as the
// x87 does by hand (viewShare).
#if defined(__EMSCRIPTEN__)
static_assert(std::numeric_limits<long double>::digits == 113,
    "WebAssembly's long double is expected in the 128-bit format");
#else
static_assert(std::numeric_limits<long double>::digits == 64,
    "the simulation needs an extended-precision long double with a 64-bit mantissa");
#endif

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

// Round(sum / count), half to even, for a count of 1 or more, in whole numbers: the same as
// roundDivideBy8 when the count is 8.
inline int64_t roundDivideHalfEven(int64_t sum, int64_t count)
{
    int64_t quotient = sum / count;
    int64_t rest = sum % count;
    if (rest < 0) { // division truncates toward 0; floor it
        --quotient;
        rest += count;
    }
    if (2 * rest > count || (2 * rest == count && (quotient & 1) != 0))
        ++quotient;
    return quotient;
}

inline int32_t saturateToInt32(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// part / whole * 100 as the x87 forms it in viewShare: the quotient rounded to a 64-bit
// significand, the product by 100 rounded to 64 bits again, then rounded to a double, each to
// nearest with ties to even. Whole numbers only, so the rounding is done in integers, exactly, on
// any machine: WebAssembly's wider long double would round the quotient once, and 7 of the
// 721,800 shares of totals up to 1200 then differ in the last place. whole must be positive.
inline double percentShareAsX87(int32_t part, int64_t whole)
{
    __extension__ using Wide = unsigned __int128;
    const uint64_t magnitude = part < 0 ? uint64_t(-int64_t(part)) : uint64_t(part);
    if (magnitude == 0)
        return 0.0;
    const auto divisor = uint64_t(whole);
    // Half an ulp is exceeded, or met with an odd last bit: round up.
    const auto roundsUp = [](Wide rest, Wide half, Wide kept) {
        return rest > half || (rest == half && (kept & 1) != 0);
    };
    // The quotient scaled by 2^scale into [2^63, 2^64): at most 64 + 64 bits before the division.
    const int32_t bitsOfPart = 64 - __builtin_clzll(magnitude);
    const int32_t bitsOfWhole = 64 - __builtin_clzll(divisor);
    int32_t scale = 63 + bitsOfWhole - bitsOfPart;
    if ((Wide(magnitude) << scale) / divisor < (Wide(1) << 63))
        ++scale;
    const Wide dividend = Wide(magnitude) << scale;
    Wide quotient = dividend / divisor;
    const Wide remainder = dividend % divisor;
    if (2 * remainder > divisor || (2 * remainder == divisor && (quotient & 1) != 0))
        ++quotient;
    if (quotient >> 64 != 0) { // rounded up to 2^64
        quotient >>= 1;
        --scale;
    }
    // Times 100: 71 bits, back to 64.
    const Wide product = quotient * 100;
    const int32_t productBits = 128 - int32_t(__builtin_clzll(uint64_t(product >> 64)));
    int32_t dropped = productBits - 64;
    Wide significand = product >> dropped;
    if (roundsUp(product & ((Wide(1) << dropped) - 1), Wide(1) << (dropped - 1), significand))
        ++significand;
    if (significand >> 64 != 0) {
        significand >>= 1;
        ++dropped;
    }
    // To a double's 53 bits; 2^53 itself is a double.
    Wide mantissa = significand >> 11;
    if (roundsUp(significand & 0x7ff, 0x400, mantissa))
        ++mantissa;
    const double share = std::ldexp(double(uint64_t(mantissa)), dropped + 11 - scale);
    return part < 0 ? -share : share;
}
