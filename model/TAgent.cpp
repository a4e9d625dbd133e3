#include "TAgent.h"

#include "Rounding.h"

void TAgent::ChangeHeading(RandomGenerator &random, int32_t angleThreshold, int32_t wiggleThreshold,
    int32_t selectionMode, int32_t sniffThreshold, const ShareList &shares)
{
    aimAtGoal();
    // Walk at random on a weak smell, else follow it; a smell-guided choice replaces the aim.
    if (ViewSum <= sniffThreshold)
        randomWalk(random, angleThreshold);
    else if (selectionMode == 1)
        rouletteWheel(random, wiggleThreshold, shares);
    else if (selectionMode == 2)
        hillClimbing(random, wiggleThreshold, shares);
    normalizeHeading();
}

void TAgent::changeHeadingFromMarks(RandomGenerator &random, int32_t angleThreshold,
    int32_t wiggleThreshold, int32_t selectionMode, int32_t sniffThreshold,
    const int32_t *viewMarks, int64_t viewTotal, double *shares)
{
    aimAtGoal();
    if (ViewSum <= sniffThreshold) {
        viewShareCount = 0;
        randomWalk(random, angleThreshold);
    } else if (selectionMode == 1) {
        const size_t cellCount = ViewCells.size();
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
            const size_t cellCount = ViewCells.size();
            size_t chosen = 0;
            for (size_t i = 1; i < cellCount; ++i) {
                if (viewMarks[i] > viewMarks[chosen])
                    chosen = i;
            }
            steerTo(random, chosen, wiggleThreshold);
        }
    }
    normalizeHeading();
}

void TAgent::aimAtGoal()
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

void TAgent::normalizeHeading()
{
    if (Heading < 0)
        Heading += 360;
    if (Heading > 360)
        Heading -= 360;
}

void TAgent::rouletteWheel(
    RandomGenerator &random, int32_t wiggleThreshold, const ShareList &shares)
{
    if (!ViewCells.empty())
        spinRouletteWheel(random, wiggleThreshold, shares);
}

template <typename Shares>
void TAgent::spinRouletteWheel(
    RandomGenerator &random, int32_t wiggleThreshold, const Shares &shares)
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
    steerTo(random, chosen, wiggleThreshold);
}

void TAgent::hillClimbing(RandomGenerator &random, int32_t wiggleThreshold, const ShareList &shares)
{
    // Among equal greatest shares the first wins; only a share above 0 can win.
    double bestShare = 0;
    size_t chosen = ViewCells.size();
    for (size_t i = 0; i < ViewCells.size(); ++i) {
        if (shares[i] > bestShare) {
            bestShare = shares[i];
            chosen = i;
        }
    }
    // Unreachable while ViewSum is positive, which the caller's threshold guarantees.
    if (chosen == ViewCells.size())
        return;
    steerTo(random, chosen, wiggleThreshold);
}

void TAgent::steerTo(RandomGenerator &random, size_t viewIndex, int32_t wiggleThreshold)
{
    // The jitter turns only the heading the agent looks and is drawn along, not its step.
    const Offset cell = ViewCells[viewIndex];
    Heading = offsetDegrees(cell);
    Heading += randomTurn(random, wiggleThreshold);
    StepX = cell.dx;
    StepY = cell.dy;
}

void TAgent::randomWalk(RandomGenerator &random, int32_t angleThreshold)
{
    Heading += randomTurn(random, angleThreshold);
    const Offset step = headingStep(Heading);
    StepX = step.dx;
    StepY = step.dy;
}

void TAgent::Draw(Canvas &canvas) const
{
    canvas.drawAgent(PixelX, PixelY, Radius, headingStep(Heading));
}
