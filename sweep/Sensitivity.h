#pragma once

#include <cstdint>
#include <vector>

// Estimators of global sensitivity, fed a design's outputs in the design's row order (see
// unitDesign). Intervals are 95% percentile intervals of a seeded bootstrap: the base samples
// (Sobol'), or the trajectories (Morris), drawn again with replacement `resamples` times.
// An index that the outputs cannot give (no variance at all) is NaN. An output that is NaN (a
// measure undefined in a combination's runs) is left out: Sobol' leaves out its base sample,
// Morris its elementary effects, the regression its row.

struct Interval {
    double low = 0;
    double high = 0;
};

struct SobolIndex {
    double firstOrder = 0; // S1: Saltelli et al. (2010)
    Interval firstOrderInterval;
    double total = 0; // ST: Jansen (1999)
    Interval totalInterval;
};

// outputs: N (D + 2) values in Saltelli's order, A_j, AB_j(1..D), B_j for each j.
std::vector<SobolIndex> sobolIndices(
    const std::vector<double> &outputs, int dimensions, int32_t resamples, uint64_t seed);

struct MorrisIndex {
    double muStar = 0; // the mean of the elementary effects' absolute values
    Interval muStarInterval;
    double mu = 0; // the mean of the elementary effects
    double sigma = 0; // their standard deviation (n - 1)
};

// design: the unit design of r trajectories of D + 1 points; an elementary effect is the change
// of the output over the change of the one coordinate that moved, in the unit cube, so that on a
// linear response mu* is the coefficient times the parameter's range.
std::vector<MorrisIndex> morrisIndices(const std::vector<std::vector<double>> &design,
    const std::vector<double> &outputs, int32_t resamples, uint64_t seed);

struct Regression {
    std::vector<double> coefficients; // standardised: in standard deviations of the output
    double rSquared = 0;
};

// The least-squares fit of the output on the inputs, both standardised. Only meaningful for a
// response that is nearly linear in the inputs, which rSquared near 1 says.
Regression standardisedRegression(
    const std::vector<std::vector<double>> &inputs, const std::vector<double> &outputs);
