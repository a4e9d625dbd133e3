// The statistics that trelvane-sweep table prints, against values worked out here.
#include "Statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

// Student's t, 97.5% quantiles, from the printed tables (Fisher and Yates; any statistics text).
TEST(SweepStatistics, StudentQuantilesMatchTheTables)
{
    const struct {
        int64_t degrees;
        double quantile;
    } kTable[] = { { 1, 12.706 }, { 2, 4.303 }, { 4, 2.776 }, { 9, 2.262 }, { 29, 2.045 },
        { 100, 1.984 }, { 100000, 1.960 } };
    for (const auto &row : kTable)
        EXPECT_NEAR(studentQuantile(0.975, row.degrees), row.quantile, 0.0005) << row.degrees;
    EXPECT_NEAR(studentQuantile(0.025, 9), -2.262, 0.0005);
}

TEST(SweepStatistics, TIntervalIsTheMeanPlusMinusTTimesTheStandardError)
{
    const std::vector<double> values { 2, 4, 4, 4, 5, 5, 7, 9 };
    const SampleSummary s = tInterval(values);
    EXPECT_EQ(s.count, 8);
    EXPECT_DOUBLE_EQ(s.mean, 5);
    // The squares about the mean sum to 32: a variance of 32 / 7.
    EXPECT_NEAR(s.deviation, std::sqrt(32.0 / 7.0), 1e-12);
    const double half = 2.364624 * std::sqrt(32.0 / 7.0) / std::sqrt(8.0);
    ASSERT_TRUE(s.low && s.high);
    EXPECT_NEAR(*s.low, 5 - half, 1e-5);
    EXPECT_NEAR(*s.high, 5 + half, 1e-5);

    // Large counts that differ little lose nothing to cancellation.
    const SampleSummary large = tInterval({ 1e9 + 1, 1e9 + 2, 1e9 + 3 });
    EXPECT_NEAR(large.deviation, 1.0, 1e-9);
}

TEST(SweepStatistics, FewValuesGiveNoInterval)
{
    EXPECT_EQ(tInterval({}).count, 0);
    const SampleSummary one = tInterval({ 3.5 });
    EXPECT_EQ(one.count, 1);
    EXPECT_DOUBLE_EQ(one.mean, 3.5);
    EXPECT_DOUBLE_EQ(one.deviation, 0);
    EXPECT_FALSE(one.low);
    EXPECT_FALSE(bootstrapInterval({ 3.5 }, 1000, 1).low);
}

TEST(SweepStatistics, BootstrapIsSeededAndLiesAmongTheMeansItCanDraw)
{
    std::vector<double> values(30);
    std::iota(values.begin(), values.end(), 1.0); // 1..30, mean 15.5
    const SampleSummary a = bootstrapInterval(values, 2000, 7);
    const SampleSummary b = bootstrapInterval(values, 2000, 7);
    const SampleSummary c = bootstrapInterval(values, 2000, 8);
    ASSERT_TRUE(a.low && a.high && c.low);
    EXPECT_EQ(*a.low, *b.low);
    EXPECT_EQ(*a.high, *b.high);
    EXPECT_NE(*a.low, *c.low);
    EXPECT_LT(*a.low, 15.5);
    EXPECT_GT(*a.high, 15.5);
    // Near the t interval for a symmetric sample of 30 (within 15% of its half-width).
    const SampleSummary t = tInterval(values);
    const double half = *t.high - t.mean;
    EXPECT_NEAR(*a.low, *t.low, 0.15 * half);
    EXPECT_NEAR(*a.high, *t.high, 0.15 * half);
}

} // namespace
