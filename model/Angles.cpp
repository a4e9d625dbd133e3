#include "Angles.h"

#include "Rounding.h"

#include <array>
#include <atomic>
#include <cmath>

static int32_t computeRoundedDegrees(int32_t dx, int32_t dy)
{
    const Extended radians = std::atan2(Extended(dy), Extended(dx));
    return static_cast<int32_t>(roundHalfEven(radians * kRadiansToDegrees));
}

namespace {
// Every returning agent aims at its home in every step, and the arc tangent is slow: the answers
// for the offsets that a grid of at most 404 cells can give are remembered, in rows of one dy.
// A row is made the first time an offset in it is asked for, so a run touches memory only for
// the rows its agents reach (2 KiB each) instead of 2 MiB at its first returning agent. The
// sweep steps worlds on several threads, which share the memo: rows are published with a
// compare-and-swap, and entries are atomics that can only go from unknown to their one value.
constexpr int32_t kReach = 512;
constexpr int32_t kSide = 2 * kReach + 1;
constexpr int16_t kUnknown = INT16_MIN;
struct DegreesRow {
    std::atomic<int16_t> entries[kSide];
};
std::array<std::atomic<DegreesRow *>, kSide> g_degreesRows {};

DegreesRow &degreesRow(size_t rowIndex)
{
    std::atomic<DegreesRow *> &slot = g_degreesRows[rowIndex];
    DegreesRow *row = slot.load(std::memory_order_acquire);
    if (row)
        return *row;
    auto *made = new DegreesRow;
    for (std::atomic<int16_t> &entry : made->entries)
        entry.store(kUnknown, std::memory_order_relaxed);
    // The rows live as long as the program: a memo for every world it runs.
    if (slot.compare_exchange_strong(row, made, std::memory_order_acq_rel))
        return *made;
    delete made;
    return *row;
}
} // namespace

int32_t roundedDegrees(int32_t dx, int32_t dy)
{
    if (dx < -kReach || dx > kReach || dy < -kReach || dy > kReach)
        return computeRoundedDegrees(dx, dy);
    std::atomic<int16_t> &entry = degreesRow(size_t(dy + kReach)).entries[size_t(dx + kReach)];
    int16_t degrees = entry.load(std::memory_order_relaxed);
    if (degrees == kUnknown) {
        degrees = static_cast<int16_t>(computeRoundedDegrees(dx, dy));
        entry.store(degrees, std::memory_order_relaxed);
    }
    return degrees;
}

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
