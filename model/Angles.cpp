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

double headingRadians(int32_t headingDegrees)
{
    return static_cast<double>(Extended(headingDegrees) * (kPi / 180.0L));
}

Offset computeHeadingStep(int32_t headingDegrees)
{
    const double radians = headingRadians(headingDegrees);
    return { static_cast<int32_t>(roundHalfEven(std::cos(radians))),
        static_cast<int32_t>(roundHalfEven(std::sin(radians))) };
}

namespace AngleTables {
const std::array<std::array<int32_t, 3>, 3> kOffsetDegrees = [] {
    std::array<std::array<int32_t, 3>, 3> table {};
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx)
            table[size_t(dy + 1)][size_t(dx + 1)] = computeRoundedDegrees(dx, dy);
    }
    return table;
}();

const std::array<Offset, kHighestTabledHeading - kLowestTabledHeading + 1> kHeadingSteps = [] {
    std::array<Offset, kHighestTabledHeading - kLowestTabledHeading + 1> table {};
    for (int32_t heading = kLowestTabledHeading; heading <= kHighestTabledHeading; ++heading)
        table[size_t(heading - kLowestTabledHeading)] = computeHeadingStep(heading);
    return table;
}();
} // namespace AngleTables

void NormalizeAngle(double &angle)
{
    if (angle < 0)
        angle += 360;
    if (angle > 360)
        angle -= 360;
}

int32_t directionCode(double bound)
{
    NormalizeAngle(bound);
    const auto degrees = static_cast<int32_t>(roundHalfEven(bound));
    return degrees <= 45 ? 1 : (degrees - 1) / 45 + 1;
}

int32_t sectorBoundCode(int32_t angle)
{
    constexpr int32_t kLowest = -180;
    constexpr int32_t kHighest = 540;
    static const auto kTable = [] {
        std::array<int8_t, kHighest - kLowest + 1> table {};
        for (int32_t a = kLowest; a <= kHighest; ++a)
            table[size_t(a - kLowest)] = static_cast<int8_t>(directionCode(double(a) - 22.5));
        return table;
    }();
    if (angle < kLowest || angle > kHighest)
        return directionCode(double(angle) - 22.5);
    return kTable[size_t(angle - kLowest)];
}
