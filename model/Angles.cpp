#include "Angles.h"

#include "Rounding.h"

#include <array>
#include <atomic>
#include <cmath>

int32_t computeRoundedDegrees(int32_t dx, int32_t dy)
{
    const Extended radians = std::atan2(Extended(dy), Extended(dx));
    return static_cast<int32_t>(roundHalfEven(radians * kRadiansToDegrees));
}

namespace DegreesMemo {
std::array<std::atomic<Row *>, kSide> g_rows {};

namespace {
Row &rowOf(size_t rowIndex)
{
    std::atomic<Row *> &slot = g_rows[rowIndex];
    Row *row = slot.load(std::memory_order_acquire);
    if (row)
        return *row;
    auto *made = new Row;
    for (std::atomic<int16_t> &entry : made->entries)
        entry.store(kUnknown, std::memory_order_relaxed);
    // The rows live as long as the program: a memo for every world it runs.
    if (slot.compare_exchange_strong(row, made, std::memory_order_acq_rel))
        return *made;
    delete made;
    return *row;
}
} // namespace

int32_t remember(int32_t dx, int32_t dy)
{
    const int32_t degrees = computeRoundedDegrees(dx, dy);
    if (dx >= -kReach && dx <= kReach && dy >= -kReach && dy <= kReach) {
        rowOf(size_t(dy + kReach))
            .entries[size_t(dx + kReach)]
            .store(int16_t(degrees), std::memory_order_relaxed);
    }
    return degrees;
}
} // namespace DegreesMemo

Offset computeHeadingStep(int32_t headingDegrees)
{
    const double radians = headingRadians(headingDegrees);
    return { static_cast<int32_t>(roundHalfEven(std::cos(radians))),
        static_cast<int32_t>(roundHalfEven(std::sin(radians))) };
}

namespace {
// Cosine and sine while compiling, where the library's are no constant expressions: worked out in
// extended precision and given as doubles, as the library gives them. They differ from the
// library's in the last bit at most, and a step only rounds them to -1, 0 or 1; the tests compare
// every tabled heading's step with computeHeadingStep.
struct CosSin {
    double cos;
    double sin;
};
constexpr long double kQuarterTurn = 1.570796326794896619231321691639751442L; // pi / 2

constexpr CosSin cosSinWhileCompiling(double radians)
{
    // x = radians - quarters * pi / 2 with |x| <= pi / 4, where the power series converges fast.
    const int64_t quarters = roundHalfEven(radians / kQuarterTurn);
    const long double x = radians - Extended(quarters) * kQuarterTurn;
    long double cosine = 0;
    long double sine = 0;
    long double term = 1; // x^k / k!
    for (int32_t k = 0; k < 28; ++k) {
        const long double signedTerm = k % 4 < 2 ? term : -term;
        (k % 2 == 0 ? cosine : sine) += signedTerm;
        term *= x / Extended(k + 1);
    }
    switch ((quarters % 4 + 4) % 4) {
    case 0:
        return { double(cosine), double(sine) };
    case 1:
        return { double(-sine), double(cosine) };
    case 2:
        return { double(-cosine), double(-sine) };
    default:
        return { double(sine), double(-cosine) };
    }
}
} // namespace

namespace AngleTables {
// atan2 of a neighbour offset is a whole number of eighth turns, and kPi differs from pi too
// little to move any of them by half a degree.
constexpr std::array<std::array<int32_t, 3>, 3> kOffsetDegrees { {
    { -135, -90, -45 }, // dy = -1
    { 180, 0, 0 }, // dy = 0; atan2(0, 0) gives 0
    { 135, 90, 45 }, // dy = 1
} };

constexpr std::array<Offset, kHighestTabledHeading - kLowestTabledHeading + 1> kHeadingSteps = [] {
    std::array<Offset, kHighestTabledHeading - kLowestTabledHeading + 1> table {};
    for (int32_t heading = kLowestTabledHeading; heading <= kHighestTabledHeading; ++heading) {
        const auto [cosine, sine] = cosSinWhileCompiling(headingRadians(heading));
        const Offset step { int32_t(roundHalfEven(cosine)), int32_t(roundHalfEven(sine)) };
        table[size_t(heading - kLowestTabledHeading)] = step;
    }
    return table;
}();
} // namespace AngleTables

int32_t sectorBoundCode(int32_t angle)
{
    constexpr int32_t kLowest = -180;
    constexpr int32_t kHighest = 540;
    static constexpr auto kTable = [] {
        std::array<int8_t, kHighest - kLowest + 1> table {};
        for (int32_t a = kLowest; a <= kHighest; ++a)
            table[size_t(a - kLowest)] = static_cast<int8_t>(directionCode(double(a) - 22.5));
        return table;
    }();
    if (angle < kLowest || angle > kHighest)
        return directionCode(double(angle) - 22.5);
    return kTable[size_t(angle - kLowest)];
}
