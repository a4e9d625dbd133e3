#pragma once

#include "Angles.h"
#include "Canvas.h"
#include "OffsetList.h"
#include "RandomGenerator.h"
#include "Rounding.h"
#include "SmallList.h"

#include <cstdint>

// The shares of a view sector's cells in percent, in the order of its cells.
using ShareList = SmallList<double, 8>;

// One walker. A new agent has every number 0, Outbound false and an empty view; placement gives
// it its starting values.
//
// A world keeps up to a million agents, which every step walks through in order, so an agent is
// packed into one cache line of 64 bytes: the fourteen 32-bit numbers (56 bytes, kept at 32 bits
// so that a saved world reads and writes them as they are), the view cells packed into 4 bytes
// (OffsetList; a list of Offsets would take 72), Outbound and the number of view shares (a byte
// each), and 2 bytes of padding. The view shares themselves (8 doubles, 64 bytes) are kept by
// the world beside its agents, and only once the roulette wheel has needed them: hill climbing
// and the random walk never do.
class TAgent {
public:
    static constexpr size_t kMaxViewCells = 8;

    int32_t CellX = 0; // grid column it stands on
    int32_t CellY = 0; // grid row
    int32_t HomeX = 0;
    int32_t HomeY = 0;
    int32_t CenterX = 0;
    int32_t CenterY = 0;
    int32_t KnowsCenter = 0; // 1: when outbound, aim at the center
    int32_t PixelX = 0; // CellX * CellSize + HalfCell
    int32_t PixelY = 0;
    int32_t Radius = 0; // of the drawn circle, pixels
    int32_t Heading = 0; // whole degrees, 0..360 between steps
    int32_t StepX = 0; // column step of the next move, -1..1
    int32_t StepY = 0;
    int32_t ViewSum = 0; // total mark of the view sector, saturated at the largest 32-bit value
    OffsetList ViewCells; // the view sector, from left to right
    bool Outbound = false; // true on the way out to the center; false returning and marking
    // How many view shares the agent holds: as many as its view cells after the roulette wheel
    // followed the smell, else 0. Their values are kept beside the agent (World::viewShares).
    uint8_t viewShareCount = 0;

    // Chooses this step's Heading and step from the view that sniffing has just filled in, and
    // its shares. selectionMode: 1 roulette wheel, 2 hill climbing, anything else neither.
    void ChangeHeading(RandomGenerator &random, int32_t angleThreshold, int32_t wiggleThreshold,
        int32_t selectionMode, int32_t sniffThreshold, const ShareList &shares);
    // The same choice, with the same draws, from the marks of the view cells (in ViewCells'
    // order; cellCount of them) and their total instead of the shares. Only the roulette wheel
    // depends on the shares' values, so only for it are they worked out, into `shares`
    // (kMaxViewCells places), and counted in viewShareCount; otherwise viewShareCount becomes 0.
    // Every agent chooses in every step, so the choice is inline, for any source of draws with
    // Random(n): the generator itself, or its Draws. The compiler is told to inline it: left to
    // itself, it stops once the agents' loop has two copies, and the call costs a fifth of a turn.
    template <typename Random>
    [[gnu::always_inline]] inline void changeHeadingFromMarks(Random &random,
        int32_t angleThreshold, int32_t wiggleThreshold, int32_t selectionMode,
        int32_t sniffThreshold, const int32_t *viewMarks, size_t cellCount, int64_t viewTotal,
        double *shares);
    void rouletteWheel(RandomGenerator &random, int32_t wiggleThreshold, const ShareList &shares);
    void hillClimbing(RandomGenerator &random, int32_t wiggleThreshold, const ShareList &shares);
    void randomWalk(RandomGenerator &random, int32_t angleThreshold);

    // A red circle with a grey rim and a green stroke of four pixels along the heading.
    void Draw(Canvas &canvas) const;

private:
    void aimAtGoal();
    void normalizeHeading();
    template <typename Random> void steerTo(Random &random, Offset cell, int32_t wiggleThreshold);
    template <typename Random, typename Shares>
    void spinRouletteWheel(Random &random, int32_t wiggleThreshold, const Shares &shares);
    // Most agents away from the trails walk at random in every step: inline too, so that the
    // draws' state stays in a register rather than going through memory around a call.
    template <typename Random>
    [[gnu::always_inline]] inline void walkAtRandom(Random &random, int32_t angleThreshold);
};
static_assert(sizeof(TAgent) == 64, "an agent fills one cache line");

// A view cell's share of the sector's total in percent: mark / total * 100 formed in extended
// precision and stored as a double, so that whenever 100 * mark / total is a whole number the share
// is exactly that number. 0 when the total is 0 or below.
inline double viewShare(int32_t mark, int64_t total)
{
#if defined(__EMSCRIPTEN__)
    // A long double wider than the x87's rounds the quotient differently, rarely.
    return total > 0 ? percentShareAsX87(mark, total) : 0.0;
#else
    return total > 0 ? static_cast<double>(Extended(mark) / Extended(total) * 100) : 0.0;
#endif
}

// The shares of the first `count` view cells, from their marks and total.
inline void setViewShares(const int32_t *viewMarks, size_t count, int64_t total, double *shares)
{
    for (size_t i = 0; i < count; ++i)
        shares[i] = viewShare(viewMarks[i], total);
}

// Random(range + 1) times a sign from Random(2), drawn in that order: a turn in -range..range.
template <typename Random> int32_t randomTurn(Random &random, int32_t range)
{
    const int32_t size = random.Random(range + 1);
    const int32_t sign = 2 * random.Random(2) - 1;
    return size * sign;
}

inline void TAgent::aimAtGoal()
{
    // Aim at the goal, without regard to the wrap-around at the edges.
    if (!Outbound) {
        const int32_t dx = HomeX - CellX;
        const int32_t dy = HomeY - CellY;
        if (dx == 0 && dy == 0) {
            Outbound = true;
            Heading += 180;
        } else {
            Heading = roundedDegrees(dx, dy);
        }
    } else if (KnowsCenter == 1) {
        Heading = roundedDegrees(CenterX - CellX, CenterY - CellY);
    }
}

inline void TAgent::normalizeHeading()
{
    // Whether a heading is below 0 is close to a coin toss, which a branch predictor loses a
    // tenth of an agent's turn on, and the compiler makes a branch of any plain form of this
    // test: the sign, spread over all bits by the arithmetic shift, selects the 360.
    Heading += (Heading >> 31) & 360;
    if (Heading > 360)
        Heading -= 360;
}

template <typename Random>
void TAgent::steerTo(Random &random, Offset cell, int32_t wiggleThreshold)
{
    // The jitter turns only the heading the agent looks and is drawn along, not its step.
    Heading = offsetDegrees(cell);
    Heading += randomTurn(random, wiggleThreshold);
    StepX = cell.dx;
    StepY = cell.dy;
}

template <typename Random> inline void TAgent::walkAtRandom(Random &random, int32_t angleThreshold)
{
    Heading += randomTurn(random, angleThreshold);
    const Offset step = headingStep(Heading);
    StepX = step.dx;
    StepY = step.dy;
}

template <typename Random, typename Shares>
void TAgent::spinRouletteWheel(Random &random, int32_t wiggleThreshold, const Shares &shares)
{
    const size_t cellCount = ViewCells.size();
    const int32_t spin = random.Random(100);
    size_t chosen = cellCount - 1;
    Extended runningTotal = 0;
    for (size_t i = 0; i < cellCount; ++i) {
        runningTotal += shares[i];
        if (spin <= runningTotal) {
            chosen = i;
            break;
        }
    }
    steerTo(random, ViewCells[chosen], wiggleThreshold);
}

template <typename Random>
inline void TAgent::changeHeadingFromMarks(Random &random, int32_t angleThreshold,
    int32_t wiggleThreshold, int32_t selectionMode, int32_t sniffThreshold,
    const int32_t *viewMarks, size_t cellCount, int64_t viewTotal, double *shares)
{
    aimAtGoal();
    if (ViewSum <= sniffThreshold) {
        viewShareCount = 0;
        walkAtRandom(random, angleThreshold);
    } else if (selectionMode == 1) {
        setViewShares(viewMarks, cellCount, viewTotal, shares);
        viewShareCount = uint8_t(cellCount);
        if (cellCount > 0)
            spinRouletteWheel(random, wiggleThreshold, shares);
    } else {
        viewShareCount = 0;
        // Hill climbing chooses the first cell of the greatest share, if that share is above 0.
        // The shares are mark / total * 100 for one total: when the total is above 0, each step
        // of that computation (divide, multiply, store as a double) rounds to nearest, which
        // never reverses an order, so a greater mark never has a smaller share; and two
        // different whole marks give quotients apart by at least 1 / |mark| relatively (more
        // than 2^-32), far beyond the three roundings' 2^-52, so they never share a value.
        // Equal marks give equal shares. So the first greatest share is at the first greatest
        // mark, and it is above 0 exactly when the total is (some mark is then above 0). When the
        // total is 0 or below, every share is 0 and nothing is chosen.
        if (selectionMode == 2 && viewTotal > 0) {
            // Selections rather than branches, as which mark is greater is unpredictable.
            size_t chosen = 0;
            int32_t greatest = viewMarks[0];
            for (size_t i = 1; i < cellCount; ++i) {
                const bool isGreater = viewMarks[i] > greatest;
                chosen = isGreater ? i : chosen;
                greatest = isGreater ? viewMarks[i] : greatest;
            }
            steerTo(random, ViewCells[chosen], wiggleThreshold);
        }
    }
    normalizeHeading();
}
