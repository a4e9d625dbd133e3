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

void TAgent::rouletteWheel(
    RandomGenerator &random, int32_t wiggleThreshold, const ShareList &shares)
{
    if (!ViewCells.empty())
        spinRouletteWheel(random, wiggleThreshold, shares);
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
    steerTo(random, ViewCells[chosen], wiggleThreshold);
}

void TAgent::randomWalk(RandomGenerator &random, int32_t angleThreshold)
{
    walkAtRandom(random, angleThreshold);
}

void TAgent::Draw(Canvas &canvas) const
{
    canvas.drawAgent(PixelX, PixelY, Radius, headingStep(Heading));
}
