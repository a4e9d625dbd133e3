/*
 * Estimates sensitivity measures from the outputs of a sampled design's runs. It computes Sobol'
 * first-order and total indices from Saltelli blocks, Morris's mu, mu* and sigma from
 * trajectories, and standardised regression coefficients with R squared. The Sobol' and Morris
 * paths compute a point estimate from all usable data, then repeat it on bootstrap resamples drawn
 * by BootstrapRandom, and turn the resampled values into 2.5% to 97.5% percentile intervals.
 * Outputs that are not numbers are dropped at the grain each method needs: whole base samples,
 * single elementary effects, or single rows.
 */
#include "Sensitivity.h"

#include "Experiment.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Marks any estimate that cannot be computed; percentileInterval and the Morris statistics skip
// such values.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The bootstrap's draws: SplitMix64 over a counter from the given seed.
class BootstrapRandom {
public:
    explicit BootstrapRandom(uint64_t seed)
        : m_state(splitMix64(seed ^ 0xbb67ae8584caa73bULL))
    {
    }
    // The same rejection as the design's draws; bound must not be zero, and callers only draw when
    // kept or the trajectories are non-empty.
    size_t below(size_t bound)
    {
        const uint64_t limit =
            std::numeric_limits<uint64_t>::max() - std::numeric_limits<uint64_t>::max() % bound;
        uint64_t draw = splitMix64(m_state++);
        while (draw >= limit)
            draw = splitMix64(m_state++);
        return size_t(draw % bound);
    }

private:
    uint64_t m_state;
};

// The 2.5% and 97.5% points of the values, linearly interpolated between order statistics as
// numpy's percentile does by default.
Interval percentileInterval(std::vector<double> values)
{
    // Resamples that gave no estimate are dropped; when none is left, both ends are NaN, as with
    // zero resamples.
    std::erase_if(values, [](double v) { return std::isnan(v); });
    if (values.empty())
        return { kNaN, kNaN };
    std::sort(values.begin(), values.end());
    // With 1000 values, fraction 0.025 gives position 24.975: values[24] plus 0.975 of the gap to
    // values[25].
    const auto at = [&](double fraction) {
        const double position = fraction * double(values.size() - 1);
        const auto below = size_t(position);
        // The min keeps above in range when position lands on the last index, as with a single
        // value.
        const size_t above = std::min(below + 1, values.size() - 1);
        return values[below] + (position - double(below)) * (values[above] - values[below]);
    };
    return { at(0.025), at(0.975) };
}

// S1 and ST of every parameter from the base samples `picks` (indices j, repeats allowed).
void sobolFromPicks(const std::vector<double> &outputs, size_t dimensions,
    const std::vector<size_t> &picks, std::vector<double> &first, std::vector<double> &total)
{
    // A base sample's block holds A_j at offset 0, AB_j(i) at 1 + i and B_j at D + 1, as the
    // Saltelli builder lays it out.
    const size_t stride = dimensions + 2;
    const auto a = [&](size_t j) { return outputs[j * stride]; };
    const auto b = [&](size_t j) { return outputs[j * stride + stride - 1]; };
    const auto ab = [&](size_t j, size_t i) { return outputs[j * stride + 1 + i]; };
    // The output's variance over A and B together.
    double sum = 0;
    for (size_t j : picks)
        sum += a(j) + b(j);
    const double mean = sum / double(2 * picks.size());
    double squares = 0;
    for (size_t j : picks)
        squares += (a(j) - mean) * (a(j) - mean) + (b(j) - mean) * (b(j) - mean);
    // The variance divides by 2n over A and B outputs together, not by 2n - 1.
    const double variance = squares / double(2 * picks.size());
    first.assign(dimensions, kNaN);
    total.assign(dimensions, kNaN);
    // Written as a negation so that a NaN variance also leaves every index NaN, as a zero variance
    // does, instead of dividing by it.
    if (!(variance > 0))
        return;
    for (size_t i = 0; i < dimensions; ++i) {
        double firstSum = 0;
        double totalSum = 0;
        for (size_t j : picks) {
            const double change = ab(j, i) - a(j);
            firstSum += b(j) * change;
            totalSum += change * change;
        }
        // First order is the mean of f(B)(f(AB_i) - f(A)) over V; total is half the mean of
        // (f(AB_i) - f(A)) squared over V. A repeated pick counts each time it appears.
        first[i] = firstSum / double(picks.size()) / variance;
        total[i] = totalSum / (2.0 * double(picks.size())) / variance;
    }
}

} // namespace

std::vector<SobolIndex> sobolIndices(
    const std::vector<double> &outputs, int dimensions, int32_t resamples, uint64_t seed)
{
    const auto d = size_t(dimensions);
    // Integer division ignores any trailing rows that do not fill a whole block.
    const size_t samples = outputs.size() / (d + 2);
    // Each estimate of a base sample reads A_j, B_j and every AB_j, so a base sample with an
    // output that is not a number is left out whole; the bootstrap draws from those kept.
    std::vector<size_t> kept;
    for (size_t j = 0; j < samples; ++j) {
        const auto block = outputs.begin() + std::ptrdiff_t(j * (d + 2));
        if (std::none_of(
                block, block + std::ptrdiff_t(d + 2), [](double v) { return std::isnan(v); }))
            kept.push_back(j);
    }
    std::vector<SobolIndex> indices(d);
    if (kept.empty()) {
        for (SobolIndex &index : indices)
            index = { kNaN, { kNaN, kNaN }, kNaN, { kNaN, kNaN } };
        return indices;
    }
    // The point estimate uses each kept sample once; the same vector is then overwritten on every
    // resample with draws with replacement, keeping kept's size.
    std::vector<size_t> picks = kept;
    std::vector<double> first;
    std::vector<double> total;
    sobolFromPicks(outputs, d, picks, first, total);
    for (size_t i = 0; i < d; ++i) {
        indices[i].firstOrder = first[i];
        indices[i].total = total[i];
    }

    BootstrapRandom random(seed);
    std::vector<std::vector<double>> firstDraws(d);
    std::vector<std::vector<double>> totalDraws(d);
    // Each resample appends one estimate per parameter, so the interval rests on up to resamples
    // values.
    for (int32_t r = 0; r < resamples; ++r) {
        for (size_t &pick : picks)
            pick = kept[random.below(kept.size())];
        sobolFromPicks(outputs, d, picks, first, total);
        for (size_t i = 0; i < d; ++i) {
            firstDraws[i].push_back(first[i]);
            totalDraws[i].push_back(total[i]);
        }
    }
    for (size_t i = 0; i < d; ++i) {
        indices[i].firstOrderInterval = percentileInterval(std::move(firstDraws[i]));
        indices[i].totalInterval = percentileInterval(std::move(totalDraws[i]));
    }
    return indices;
}

std::vector<MorrisIndex> morrisIndices(const std::vector<std::vector<double>> &design,
    const std::vector<double> &outputs, int32_t resamples, uint64_t seed)
{
    const size_t dimensions = design.empty() ? 0 : design.front().size();
    // The design is taken as whole trajectories of D + 1 rows; a remainder is ignored.
    const size_t trajectories = design.size() / (dimensions + 1);
    // effects[t][i]: trajectory t's elementary effect of parameter i; not a number where an
    // output at either end is not one, and then left out of every statistic of parameter i.
    std::vector<std::vector<double>> effects(trajectories, std::vector<double>(dimensions, kNaN));
    for (size_t t = 0; t < trajectories; ++t) {
        for (size_t k = 0; k < dimensions; ++k) {
            // Consecutive rows differ in one coordinate, found by its nonzero change, and the
            // effect is the output's change over that step; outputs 10 then 13 over a step of -2/3
            // give -4.5. A NaN output propagates into the effect.
            const size_t row = t * (dimensions + 1) + k;
            for (size_t i = 0; i < dimensions; ++i) {
                const double change = design[row + 1][i] - design[row][i];
                if (change != 0)
                    effects[t][i] = (outputs[row + 1] - outputs[row]) / change;
            }
        }
    }
    // mu* is the mean absolute effect over the picked trajectories, skipping NaN effects, and
    // counting a repeated trajectory each time it is picked.
    const auto muStarOf = [&](const std::vector<size_t> &picks, size_t i) {
        double sum = 0;
        size_t count = 0;
        for (size_t t : picks) {
            if (!std::isnan(effects[t][i])) {
                sum += std::abs(effects[t][i]);
                ++count;
            }
        }
        return count > 0 ? sum / double(count) : kNaN;
    };
    std::vector<size_t> picks(trajectories);
    for (size_t t = 0; t < trajectories; ++t)
        picks[t] = t;
    std::vector<MorrisIndex> indices(dimensions);
    for (size_t i = 0; i < dimensions; ++i) {
        std::vector<double> known;
        for (size_t t = 0; t < trajectories; ++t) {
            if (!std::isnan(effects[t][i]))
                known.push_back(effects[t][i]);
        }
        double sum = 0;
        for (double effect : known)
            sum += effect;
        // mu and sigma use every trajectory once and get no interval; only mu* is bootstrapped
        // below.
        const double mu = known.empty() ? kNaN : sum / double(known.size());
        double squares = 0;
        for (double effect : known)
            squares += (effect - mu) * (effect - mu);
        indices[i].mu = mu;
        indices[i].muStar = muStarOf(picks, i);
        // sigma divides by n - 1, so fewer than two known effects give NaN.
        indices[i].sigma = known.size() > 1 ? std::sqrt(squares / double(known.size() - 1)) : kNaN;
    }
    BootstrapRandom random(seed);
    std::vector<std::vector<double>> draws(dimensions);
    for (int32_t r = 0; r < resamples; ++r) {
        for (size_t &pick : picks)
            pick = random.below(trajectories);
        for (size_t i = 0; i < dimensions; ++i)
            draws[i].push_back(muStarOf(picks, i));
    }
    for (size_t i = 0; i < dimensions; ++i)
        indices[i].muStarInterval = percentileInterval(std::move(draws[i]));
    return indices;
}

Regression standardisedRegression(
    const std::vector<std::vector<double>> &inputs, const std::vector<double> &outputs)
{
    // Rows whose output is not a number are left out of the fit.
    if (std::any_of(outputs.begin(), outputs.end(), [](double v) { return std::isnan(v); })) {
        std::vector<std::vector<double>> knownInputs;
        std::vector<double> knownOutputs;
        for (size_t r = 0; r < outputs.size(); ++r) {
            if (!std::isnan(outputs[r])) {
                knownInputs.push_back(inputs[r]);
                knownOutputs.push_back(outputs[r]);
            }
        }
        // The recursion sees no NaN, so it goes one level deep. The resize restores the column
        // count when every output was NaN, since the recursive call then sees no inputs and
        // returns no coefficients.
        Regression fit = standardisedRegression(knownInputs, knownOutputs);
        fit.coefficients.resize(inputs.empty() ? 0 : inputs.front().size(), kNaN);
        return fit;
    }
    const size_t rows = outputs.size();
    const size_t columns = inputs.empty() ? 0 : inputs.front().size();
    Regression regression;
    regression.coefficients.assign(columns, kNaN);
    regression.rSquared = kNaN;
    // Converts values to z-scores with the population deviation; a constant series gives zeros and
    // false.
    const auto standardise = [&](auto value) {
        std::vector<double> z(rows);
        double sum = 0;
        for (size_t r = 0; r < rows; ++r)
            sum += value(r);
        const double mean = sum / double(rows);
        double squares = 0;
        for (size_t r = 0; r < rows; ++r)
            squares += (value(r) - mean) * (value(r) - mean);
        const double deviation = std::sqrt(squares / double(rows));
        for (size_t r = 0; r < rows; ++r)
            z[r] = deviation > 0 ? (value(r) - mean) / deviation : 0.0;
        return std::pair { z, deviation > 0 };
    };
    const auto [y, isOutputVarying] = standardise([&](size_t r) { return outputs[r]; });
    // A constant output, or no more rows than columns, leaves every coefficient and R squared NaN.
    if (!isOutputVarying || rows <= columns)
        return regression;
    std::vector<std::vector<double>> x(columns);
    for (size_t c = 0; c < columns; ++c) {
        auto [z, isVarying] = standardise([&](size_t r) { return inputs[r][c]; });
        // One constant input column makes the whole fit NaN, since its column of the system would
        // be zero.
        if (!isVarying)
            return regression;
        x[c] = std::move(z);
    }
    // The normal equations (X'X) beta = X'y, solved by Gaussian elimination with partial
    // pivoting; standardised columns have no intercept.
    std::vector<std::vector<double>> system(columns, std::vector<double>(columns + 1));
    // Builds X'X with X'y in the extra last column; standardised columns put rows on every
    // diagonal entry.
    for (size_t i = 0; i < columns; ++i) {
        for (size_t j = 0; j < columns; ++j) {
            double sum = 0;
            for (size_t r = 0; r < rows; ++r)
                sum += x[i][r] * x[j][r];
            system[i][j] = sum;
        }
        double sum = 0;
        for (size_t r = 0; r < rows; ++r)
            sum += x[i][r] * y[r];
        system[i][columns] = sum;
    }
    for (size_t k = 0; k < columns; ++k) {
        size_t pivot = k;
        for (size_t i = k + 1; i < columns; ++i) {
            if (std::abs(system[i][k]) > std::abs(system[pivot][k]))
                pivot = i;
        }
        std::swap(system[k], system[pivot]);
        // The threshold scales with rows because the diagonal starts at rows, so it tests a pivot
        // relative to that size.
        if (std::abs(system[k][k]) < 1e-12 * double(rows))
            return regression; // the inputs are collinear
        for (size_t i = k + 1; i < columns; ++i) {
            const double factor = system[i][k] / system[k][k];
            for (size_t j = k; j <= columns; ++j)
                system[i][j] -= factor * system[k][j];
        }
    }
    // Back substitution from the last row up; coefficients after k are already solved when row k
    // reads them.
    for (size_t k = columns; k-- > 0;) {
        double value = system[k][columns];
        for (size_t j = k + 1; j < columns; ++j)
            value -= system[k][j] * regression.coefficients[j];
        regression.coefficients[k] = value / system[k][k];
    }
    double residual = 0;
    double totalSquares = 0;
    for (size_t r = 0; r < rows; ++r) {
        double fitted = 0;
        for (size_t c = 0; c < columns; ++c)
            fitted += regression.coefficients[c] * x[c][r];
        residual += (y[r] - fitted) * (y[r] - fitted);
        // y has mean 0 and population deviation 1, so totalSquares equals rows and R squared is 1
        // - residual / rows.
        totalSquares += y[r] * y[r];
    }
    regression.rSquared = 1.0 - residual / totalSquares;
    return regression;
}
