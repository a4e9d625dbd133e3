/*
 * Draws a sampled design in the unit cube and turns its coordinates into parameter option text.
 * unitDesign picks one of three builders by method. The Latin hypercube and Morris builders draw
 * from a DesignRandom seeded by the caller. Saltelli's rows come from sobolPoints and take no
 * seed. sampleCombinationCount gives the number of rows each builder produces, and
 * sampledValueText maps one coordinate of a row onto its parameter's range.
 */
#include "SampleDesign.h"

#include "Experiment.h"
#include "SobolSequence.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// The draws of a sampled design: SplitMix64 over a counter, started from the experiment's seed
// mixed with a constant of its own, so that the design's draws are not any run's seed.
class DesignRandom {
public:
    explicit DesignRandom(uint64_t seed)
        : m_state(splitMix64(seed ^ 0x6a09e667f3bcc909ULL))
    {
    }
    // Each draw hashes the current counter and then advances it, so two generators from the same
    // seed give the same sequence.
    uint64_t next() { return splitMix64(m_state++); }
    // Uniform in [0, 1), 53 bits.
    double unit() { return double(next() >> 11) * 0x1.0p-53; }
    // Uniform in [0, bound) without bias, by rejection.
    uint64_t below(uint64_t bound)
    {
        // limit is the largest multiple of bound not above UINT64_MAX, and draws at or above it
        // are redrawn so every remainder is equally likely; for bound 3, UINT64_MAX % 3 is 0, so
        // only the single draw equal to UINT64_MAX is redrawn. bound must not be zero.
        const uint64_t limit =
            std::numeric_limits<uint64_t>::max() - std::numeric_limits<uint64_t>::max() % bound;
        uint64_t draw = next();
        while (draw >= limit)
            draw = next();
        return draw % bound;
    }

private:
    uint64_t m_state;
};

// Each dimension shuffles the strata 0 .. count - 1 afresh, and row i takes a uniform point inside
// stratum strata[i], so every column has exactly one value in each [k/count, (k+1)/count); count
// 4, stratum 2 and unit 0.5 give 0.625. Dimensions draw in order from one generator, so the same
// seed and sizes give the same design.
std::vector<std::vector<double>> latinHypercube(int64_t count, size_t dimensions, uint64_t seed)
{
    DesignRandom random(seed);
    std::vector<std::vector<double>> rows(
        static_cast<size_t>(count), std::vector<double>(dimensions));
    std::vector<int64_t> strata(static_cast<size_t>(count));
    for (size_t d = 0; d < dimensions; ++d) {
        std::iota(strata.begin(), strata.end(), int64_t(0));
        // i runs down from size to 2, swapping position i - 1 with a uniform position below i,
        // which makes every permutation equally likely.
        for (size_t i = strata.size(); i > 1; --i) // Fisher and Yates's shuffle
            std::swap(strata[i - 1], strata[random.below(i)]);
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i][d] = (double(strata[i]) + random.unit()) / double(count);
    }
    return rows;
}

// Each point of 2D coordinates is split into halves A and B and pushed as A, then D copies of A
// each with one column from B, then B, so a base sample fills D + 2 consecutive rows; with D = 2:
// A, (b0, a1), (a0, b1), B. sobolIndices reads the outputs by that stride.
std::vector<std::vector<double>> saltelli(int64_t samples, size_t dimensions)
{
    const std::vector<std::vector<double>> points = sobolPoints(samples, int(2 * dimensions));
    std::vector<std::vector<double>> rows;
    rows.reserve(size_t(samples) * (dimensions + 2));
    for (const std::vector<double> &point : points) {
        const std::vector<double> a(point.begin(), point.begin() + long(dimensions));
        const std::vector<double> b(point.begin() + long(dimensions), point.end());
        rows.push_back(a);
        for (size_t i = 0; i < dimensions; ++i) {
            std::vector<double> mixed = a;
            mixed[i] = b[i];
            rows.push_back(std::move(mixed));
        }
        rows.push_back(b);
    }
    return rows;
}

std::vector<std::vector<double>> morris(
    int64_t trajectories, size_t dimensions, int32_t levels, uint64_t seed)
{
    DesignRandom random(seed);
    // With levels 4, starts are 0 or 1/3 and delta is 4/6 = 2/3, so stepping up ends on 2/3 or 1,
    // inside [0, 1].
    const double delta = morrisDelta(levels);
    // A start level leaves room for the step up: levels 0 .. levels/2 - 1 of 0 .. levels - 1.
    const uint64_t startLevels = uint64_t(levels / 2);
    std::vector<std::vector<double>> rows;
    rows.reserve(size_t(trajectories) * (dimensions + 1));
    std::vector<size_t> order(dimensions);
    for (int64_t t = 0; t < trajectories; ++t) {
        std::vector<double> point(dimensions);
        std::vector<bool> isUp(dimensions);
        for (size_t d = 0; d < dimensions; ++d) {
            const double low = double(random.below(startLevels)) / double(levels - 1);
            isUp[d] = random.below(2) == 0;
            // A coordinate that moves down starts delta above its level, so either way it visits
            // exactly low and low + delta.
            point[d] = isUp[d] ? low : low + delta;
        }
        std::iota(order.begin(), order.end(), size_t(0));
        for (size_t i = order.size(); i > 1; --i)
            std::swap(order[i - 1], order[random.below(i)]);
        rows.push_back(point);
        // Each step changes exactly one coordinate, giving D + 1 rows a trajectory; morrisIndices
        // reads them as consecutive pairs.
        for (size_t d : order) {
            point[d] += isUp[d] ? delta : -delta;
            rows.push_back(point);
        }
    }
    return rows;
}

} // namespace

const char *sampleMethodName(SampleMethod method)
{
    switch (method) {
    case SampleMethod::LatinHypercube:
        return "lhs";
    case SampleMethod::Sobol:
        return "sobol";
    case SampleMethod::Morris:
        // Morris returns after the switch so that every path, and any value outside the
        // enumeration, returns a name.
        break;
    }
    return "morris";
}

int64_t sampleCombinationCount(const SampleSpec &spec)
{
    const int64_t dimensions = int64_t(spec.ranges.size());
    const int64_t perSample = spec.method == SampleMethod::LatinHypercube ? 1
        : spec.method == SampleMethod::Sobol                              ? dimensions + 2
                                                                          : dimensions + 1;
    int64_t count = 0;
    // On overflow the count saturates at INT64_MAX instead of wrapping.
    if (__builtin_mul_overflow(spec.samples, perSample, &count))
        return std::numeric_limits<int64_t>::max();
    return count;
}

std::vector<std::vector<double>> unitDesign(const SampleSpec &spec, uint64_t seed)
{
    const size_t dimensions = spec.ranges.size();
    switch (spec.method) {
    case SampleMethod::LatinHypercube:
        return latinHypercube(spec.samples, dimensions, seed);
    case SampleMethod::Sobol:
        return saltelli(spec.samples, dimensions);
    case SampleMethod::Morris:
        break;
    }
    return morris(spec.samples, dimensions, spec.levels, seed);
}

std::string sampledValueText(const SampleRange &range, double unit)
{
    const double value = range.from + unit * (range.to - range.from);
    if (range.isDecimal) {
        // In hundredths, as the batch runner takes a rate, written as the shortest text that
        // reads back as the same number (0.1, not 0.10), as runs.csv writes it.
        const double hundredths = std::nearbyint(value * 100) / 100;
        char buffer[32];
        // to_chars without a format writes the shortest text that reads back as the same double.
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, hundredths);
        return std::string(buffer, written.ptr);
    }
    // Whole numbers round the same way: 5.5 gives 6, 4.5 gives 4.
    return std::to_string(int64_t(std::nearbyint(value)));
}

double morrisDelta(int32_t levels)
{
    // levels must be at least 2, or this divides by zero; levels 4 gives 2/3.
    return double(levels) / (2.0 * double(levels - 1));
}
