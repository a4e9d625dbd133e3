#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A sampled design: which method draws the combinations, how many, and each sampled parameter's
// range. Combinations are drawn in the unit cube, one coordinate a parameter, and then mapped
// onto the ranges: whole-number parameters rounded to the nearest whole number, decimals to the
// batch runner's two decimals.
enum class SampleMethod { LatinHypercube, Sobol, Morris };

struct SampleRange {
    std::string name; // the batch runner's option without its "--"
    double from = 0;
    double to = 0;
    bool isDecimal = false; // kept to two decimals; else rounded to a whole number
};

struct SampleSpec {
    SampleMethod method = SampleMethod::Sobol;
    // Latin hypercube: the number of combinations; Sobol': the base samples N, a power of two;
    // Morris: the number of trajectories r.
    int64_t samples = 0;
    int32_t levels = 4; // Morris: the grid's levels in each coordinate, even
    std::vector<SampleRange> ranges; // in the order the file names them
};

// The method's name as the experiment file writes it: "lhs", "sobol" or "morris".
const char *sampleMethodName(SampleMethod method);

// How many combinations the design has: N for a Latin hypercube, N (D + 2) for Saltelli's scheme
// (the matrices A and B and, for each parameter, A with that column from B), r (D + 1) for
// Morris's trajectories. Saturates at INT64_MAX.
int64_t sampleCombinationCount(const SampleSpec &spec);

// The design in the unit cube, a row a combination, in the order the runs take:
// - Latin hypercube: N rows, each column a random permutation of the N strata with a random
//   point in each, drawn from the seed;
// - Sobol': for each base sample j, the rows A_j, AB_j(1), ..., AB_j(D), B_j, where A is the first
//   D coordinates of the unscrambled Sobol' sequence's first N points, B the next D, and AB(i) is
//   A with column i taken from B;
// - Morris: r trajectories of D + 1 points on the levels' grid, each from a random start, moving
//   one coordinate at a time by delta = levels / (2 (levels - 1)), in a random order, up or down.
std::vector<std::vector<double>> unitDesign(const SampleSpec &spec, uint64_t seed);

// A unit coordinate as the option text of its parameter's value.
std::string sampledValueText(const SampleRange &range, double unit);

// Morris's step in the unit cube.
double morrisDelta(int32_t levels);
