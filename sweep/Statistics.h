#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// A sample's mean, its spread and a 95% confidence interval of its mean.
struct SampleSummary {
    int64_t count = 0;
    double mean = 0;
    double deviation = 0; // the sample standard deviation (n - 1); 0 for one value
    // The interval; none for fewer than two values, which give no spread to build it on.
    std::optional<double> low;
    std::optional<double> high;
};

// The quantile p of Student's t distribution with the given degrees of freedom (1 or more).
double studentQuantile(double p, int64_t degrees);

// mean +- t(0.975, n - 1) * deviation / sqrt(n): the interval of the mean when the values are
// roughly normal or many.
SampleSummary tInterval(const std::vector<double> &values);

// The percentile bootstrap: the 2.5% and 97.5% quantiles of the means of `resamples` resamples
// drawn with replacement, from a generator seeded with `seed`, so the same seed gives the same
// interval. For skewed values and few runs.
SampleSummary bootstrapInterval(
    const std::vector<double> &values, int32_t resamples, uint64_t seed);
