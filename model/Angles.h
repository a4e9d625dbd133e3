#pragma once

#include "Rounding.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// One neighbour offset: dx the column step, dy the row step, each -1, 0 or 1.
struct Offset {
    int32_t dx = 0;
    int32_t dy = 0;
    friend bool operator==(Offset, Offset) = default;
};

// Angles are whole degrees from the direction of growing columns toward growing rows; rows grow
// downward, so 0 points right and 90 down on the screen. pi is taken as 3.141592654, not the
// exact value, and that choice decides which way the boundary headings fall.
constexpr long double kPi = 3.141592654L;
constexpr long double kRadiansToDegrees = 57.29577950560105L;

// Round(atan2(dy, dx) in degrees), -180..180; atan2(0, 0) gives 0.
int32_t computeRoundedDegrees(int32_t dx, int32_t dy);

// Every returning agent aims at its home in every step, and the arc tangent is slow: the answers
// for the offsets that a grid of at most 404 cells can give are remembered, in rows of one dy.
// A row is made the first time an offset in it is asked for, so a run touches memory only for
// the rows its agents reach (2 KiB each) instead of 2 MiB at its first returning agent. The
// sweep steps worlds on several threads, which share the memo: rows are published with a
// compare-and-swap, and entries are atomics that can only go from unknown to their one value.
namespace DegreesMemo {
constexpr int32_t kReach = 512;
constexpr int32_t kSide = 2 * kReach + 1;
constexpr int16_t kUnknown = INT16_MIN;
struct Row {
    std::atomic<int16_t> entries[kSide];
};
extern std::array<std::atomic<Row *>, kSide> g_rows;
// The answer for an offset that the memo does not hold yet, remembered if it lies within reach.
int32_t remember(int32_t dx, int32_t dy);
} // namespace DegreesMemo

// computeRoundedDegrees, from the memo when it holds the answer: inline, since the look-up is a
// few instructions and a call would cost as many again.
inline int32_t roundedDegrees(int32_t dx, int32_t dy)
{
    using namespace DegreesMemo;
    const auto column = uint32_t(dx + kReach);
    const auto row = uint32_t(dy + kReach);
    if (column < uint32_t(kSide) && row < uint32_t(kSide)) {
        if (const Row *known = g_rows[row].load(std::memory_order_acquire)) {
            const int16_t degrees = known->entries[column].load(std::memory_order_relaxed);
            if (degrees != kUnknown)
                return degrees;
        }
    }
    return remember(dx, dy);
}

// roundedDegrees of a neighbour offset (dx and dy each -1, 0 or 1), from a table: every
// smell-guided choice asks for one.
namespace AngleTables {
extern const std::array<std::array<int32_t, 3>, 3> kOffsetDegrees; // [dy + 1][dx + 1]
} // namespace AngleTables
inline int32_t offsetDegrees(Offset offset)
{
    return AngleTables::kOffsetDegrees[size_t(offset.dy + 1)][size_t(offset.dx + 1)];
}

// The radians of a heading: the product formed in extended precision, stored as a double.
constexpr double headingRadians(int32_t headingDegrees)
{
    return static_cast<double>(Extended(headingDegrees) * (kPi / 180.0L));
}

// (Round(cos a), Round(sin a)) for the heading's radians a: the random walk's step and the
// direction of an agent's heading stroke. Never (0, 0).
Offset computeHeadingStep(int32_t headingDegrees);

// The same, from a table for the headings within a step, -540..900 (a heading of 0..360,
// turned by 180 at home and by at most 180 more), made while compiling: every agent asks in every
// step, and the sine and cosine are slow.
namespace AngleTables {
constexpr int32_t kLowestTabledHeading = -540;
constexpr int32_t kHighestTabledHeading = 900;
extern const std::array<Offset, kHighestTabledHeading - kLowestTabledHeading + 1> kHeadingSteps;
} // namespace AngleTables
inline Offset headingStep(int32_t headingDegrees)
{
    using namespace AngleTables;
    if (headingDegrees < kLowestTabledHeading || headingDegrees > kHighestTabledHeading)
        return computeHeadingStep(headingDegrees);
    return kHeadingSteps[size_t(headingDegrees - kLowestTabledHeading)];
}

// Adds 360 once if below 0, then subtracts 360 once if above 360.
constexpr void NormalizeAngle(double &angle)
{
    if (angle < 0)
        angle += 360;
    if (angle > 360)
        angle -= 360;
}

// The view sector of an agent is built from eight direction codes, 1..8 in the order of growing
// angle: code 1 is (1, 1), 2 is (0, 1), and so on round to 8, (1, 0).
constexpr Offset kDirectionCodeOffsets[8] = { { 1, 1 }, { 0, 1 }, { -1, 1 }, { -1, 0 }, { -1, -1 },
    { 0, -1 }, { 1, -1 }, { 1, 0 } };

// The direction code of a sector bound in degrees: the bound is normalised once, rounded to whole
// degrees b (0..360), and b = 0..45 gives code 1, 46..90 code 2, up to 316..360 for code 8.
constexpr int32_t directionCode(double bound)
{
    NormalizeAngle(bound);
    const auto degrees = static_cast<int32_t>(roundHalfEven(bound));
    return degrees <= 45 ? 1 : (degrees - 1) / 45 + 1;
}

// The code of the bound (angle - 22.5) for a whole-degree angle = heading -/+ angle threshold.
// Every agent asks twice in every step, so the answers for the angles that headings 0..360 and
// thresholds 0..180 give (-180..540) come from a table that directionCode makes while compiling.
int32_t sectorBoundCode(int32_t angle);
