#include "Statistics.h"

#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <random>

double studentQuantile(double p, int64_t degrees)
{
    return boost::math::quantile(boost::math::students_t(double(degrees)), p);
}

namespace {
SampleSummary moments(const std::vector<double> &values)
{
    SampleSummary summary;
    summary.count = int64_t(values.size());
    if (values.empty())
        return summary;
    double sum = 0;
    for (const double value : values)
        sum += value;
    summary.mean = sum / double(values.size());
    if (values.size() > 1) {
        // About the mean, not from sums of squares: counts of thousands lose no digits.
        double squares = 0;
        for (const double value : values)
            squares += (value - summary.mean) * (value - summary.mean);
        summary.deviation = std::sqrt(squares / double(values.size() - 1));
    }
    return summary;
}
} // namespace

SampleSummary tInterval(const std::vector<double> &values)
{
    SampleSummary summary = moments(values);
    if (summary.count < 2)
        return summary;
    const double half = studentQuantile(0.975, summary.count - 1) * summary.deviation
        / std::sqrt(double(summary.count));
    summary.low = summary.mean - half;
    summary.high = summary.mean + half;
    return summary;
}

SampleSummary bootstrapInterval(const std::vector<double> &values, int32_t resamples, uint64_t seed)
{
    SampleSummary summary = moments(values);
    if (summary.count < 2 || resamples < 1)
        return summary;
    // mt19937_64 and a plain modulo draw, rather than a standard distribution, whose numbers
    // differ between library versions: the same seed gives the same interval everywhere.
    std::mt19937_64 generator(seed);
    std::vector<double> means(size_t(resamples), 0);
    const auto n = uint64_t(values.size());
    for (double &mean : means) {
        double sum = 0;
        for (uint64_t i = 0; i < n; ++i)
            sum += values[size_t(generator() % n)];
        mean = sum / double(n);
    }
    std::sort(means.begin(), means.end());
    // The quantiles as the nearest rank of the sorted means.
    const auto at = [&](double p) {
        const auto rank = size_t(std::ceil(p * double(resamples)));
        return means[std::min(means.size() - 1, rank > 0 ? rank - 1 : 0)];
    };
    summary.low = at(0.025);
    summary.high = at(0.975);
    return summary;
}
