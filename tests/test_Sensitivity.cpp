/*
 * Checks the sampling designs and the sensitivity estimators against known results. The Sobol'
 * points are checked against scipy's printout and for stratification. Saltelli designs are
 * evaluated on the Ishigami and G functions and compared with their closed-form indices. Morris
 * and Latin hypercube designs are checked for grid steps, strata and seed reproducibility. The
 * estimators must also agree on linear responses and leave out outputs that are not numbers. Last,
 * [sample] experiment sections are parsed into design rows, and each refusal must give its exact
 * file:line:column message.
 */
#include "Experiment.h"
#include "SampleDesign.h"
#include "Sensitivity.h"
#include "SobolSequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <set>
#include <sstream>

namespace {

// Used to map unit coordinates onto [-pi, pi] for the Ishigami function.
constexpr double kPi = std::numbers::pi;

// Names the dimensions a, b, c and so on, each spanning 0 to 1, so the design rows come out
// already in the unit cube.
SampleSpec unitSpec(SampleMethod method, int64_t samples, size_t dimensions)
{
    SampleSpec spec;
    spec.method = method;
    spec.samples = samples;
    for (size_t i = 0; i < dimensions; ++i)
        spec.ranges.push_back({ std::string(1, char('a' + i)), 0, 1, true });
    return spec;
}

// Scipy's own unscrambled Sobol' points, read from its printout.
TEST(SobolSequence, MatchesScipyOnItsFirst64PointsIn5Dimensions)
{
    // Stderr is merged into the pipe, so a missing python3 or scipy shows up in the pclose failure
    // message. repr prints each float so that it reads back exactly, which is what allows the
    // exact comparison below.
    std::FILE *pipe = ::popen("/usr/bin/python3 -c 'from scipy.stats import qmc\n"
                              "for p in qmc.Sobol(d=5, scramble=False).random(64):\n"
                              "    print(*(repr(float(x)) for x in p))' 2>&1",
        "r");
    ASSERT_NE(pipe, nullptr);
    std::string printed;
    char buffer[4096];
    // fread returns 0 at end of stream, which ends the loop.
    while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        printed.append(buffer, got);
    ASSERT_EQ(::pclose(pipe), 0) << printed;
    // Numbers are read in print order, five per point and 64 points, matching the loops' order.
    std::istringstream numbers(printed);
    const std::vector<std::vector<double>> ours = sobolPoints(64, 5);
    for (size_t i = 0; i < 64; ++i) {
        for (size_t d = 0; d < 5; ++d) {
            double theirs = -1;
            ASSERT_TRUE(numbers >> theirs) << printed;
            EXPECT_EQ(ours[i][d], theirs) << "point " << i << ", dimension " << d;
        }
    }
}

// Every dimension of the table: the first 2^m points put one point into each interval of
// length 2^-m, as the sequence's direction numbers promise.
TEST(SobolSequence, EachDimensionIsStratifiedOverAPowerOfTwo)
{
    // With 256 points, int(x * 256) names the interval of length 1/256 a coordinate falls in; 256
    // distinct values means each interval holds exactly one point.
    const std::vector<std::vector<double>> points = sobolPoints(256, kSobolDimensions);
    for (int d = 0; d < kSobolDimensions; ++d) {
        std::set<int> strata;
        for (const std::vector<double> &point : points)
            strata.insert(int(point[size_t(d)] * 256));
        EXPECT_EQ(strata.size(), 256u) << "dimension " << d;
    }
}

// The outputs of a function over the Saltelli design of the unit cube.
template <typename Function>
std::vector<double> saltelliOutputs(int64_t samples, size_t dimensions, Function function)
{
    // Rows come in design order, k + 2 per base sample: A, AB(1) to AB(k), then B. The NaN test
    // below relies on this order.
    std::vector<double> outputs;
    for (const std::vector<double> &row :
        unitDesign(unitSpec(SampleMethod::Sobol, samples, dimensions), 1))
        outputs.push_back(function(row));
    return outputs;
}

// Each index must lie within 0.02 of the analytic value, and its interval must contain that value,
// for both first-order and total indices.
void expectNearTruth(const std::vector<SobolIndex> &indices, const std::vector<double> &first,
    const std::vector<double> &total)
{
    ASSERT_EQ(indices.size(), first.size());
    for (size_t i = 0; i < indices.size(); ++i) {
        const SobolIndex &index = indices[i];
        EXPECT_NEAR(index.firstOrder, first[i], 0.02) << "S1 of x" << i + 1;
        EXPECT_NEAR(index.total, total[i], 0.02) << "ST of x" << i + 1;
        EXPECT_LE(index.firstOrderInterval.low, first[i]) << "S1 of x" << i + 1;
        EXPECT_GE(index.firstOrderInterval.high, first[i]) << "S1 of x" << i + 1;
        EXPECT_LE(index.totalInterval.low, total[i]) << "ST of x" << i + 1;
        EXPECT_GE(index.totalInterval.high, total[i]) << "ST of x" << i + 1;
    }
}

TEST(SobolIndices, IshigamiFunctionWithinTwoHundredthsAndInsideTheIntervals)
{
    constexpr double a = 7;
    constexpr double b = 0.1;
    const std::vector<double> outputs = saltelliOutputs(4096, 3, [&](const auto &u) {
        // Each unit coordinate maps to [-pi, pi].
        const double x1 = -kPi + 2 * kPi * u[0];
        const double x2 = -kPi + 2 * kPi * u[1];
        const double x3 = -kPi + 2 * kPi * u[2];
        return std::sin(x1) + a * std::sin(x2) * std::sin(x2) + b * std::pow(x3, 4) * std::sin(x1);
    });
    // The variances in closed form.
    const double pi4 = std::pow(kPi, 4);
    const double pi8 = pi4 * pi4;
    // With b = 0.1, pi^4 is about 97.41, so v1 = 0.5 * 2.948^2, about 4.35. v2 = 49/8 = 6.125 and
    // v13 is about 3.37, giving v of about 13.84. That makes S1 about 0.31, S2 about 0.44 and ST1
    // about 0.56. x3 has zero first order but a total of about 0.24, all through its interaction
    // with x1.
    const double v1 = 0.5 * std::pow(1 + b * pi4 / 5, 2);
    const double v2 = a * a / 8;
    const double v13 = b * b * pi8 * (1.0 / 18 - 1.0 / 50);
    const double v = v1 + v2 + v13;
    expectNearTruth(sobolIndices(outputs, 3, 1000, 7), { v1 / v, v2 / v, 0 },
        { (v1 + v13) / v, v2 / v, v13 / v });
}

TEST(SobolIndices, GFunctionWithinTwoHundredthsAndInsideTheIntervals)
{
    // A small a makes an input matter more; a = 0 gives a partial variance of 1/3, while a = 99
    // gives about 3.4e-5, so those two inputs are nearly inert.
    const std::vector<double> a { 0, 1, 4.5, 9, 99, 99 };
    const std::vector<double> outputs = saltelliOutputs(4096, a.size(), [&](const auto &u) {
        double product = 1;
        for (size_t i = 0; i < a.size(); ++i)
            product *= (std::abs(4 * u[i] - 2) + a[i]) / (1 + a[i]);
        return product;
    });
    std::vector<double> partial;
    double all = 1;
    for (double ai : a) {
        partial.push_back(1 / (3 * (1 + ai) * (1 + ai)));
        // V is the product of (1 + Vi) minus 1.
        all *= 1 + partial.back();
    }
    const double v = all - 1;
    std::vector<double> first;
    std::vector<double> total;
    for (double vi : partial) {
        first.push_back(vi / v);
        // The total index is Vi times the product of (1 + Vj) over j != i, divided by V; dividing
        // all by (1 + vi) removes the i-th factor.
        total.push_back(vi * (all / (1 + vi)) / v);
    }
    expectNearTruth(sobolIndices(outputs, int(a.size()), 1000, 7), first, total);
}

TEST(MorrisIndices, LinearFunctionGivesEachCoefficientTimesItsRange)
{
    // 20 trajectories of 3 steps give 20 * (3 + 1) rows.
    SampleSpec spec = unitSpec(SampleMethod::Morris, 20, 3);
    spec.levels = 4;
    const std::vector<double> coefficients { 2.0, -0.5, 0.0 };
    const std::vector<double> ranges { 10.0, 80.0, 3.0 };
    const std::vector<std::vector<double>> design = unitDesign(spec, 42);
    ASSERT_EQ(design.size(), 20u * 4);
    std::vector<double> outputs;
    for (const std::vector<double> &u : design) {
        double y = 1.5;
        for (size_t i = 0; i < 3; ++i)
            y += coefficients[i] * (5 + u[i] * ranges[i]);
        outputs.push_back(y);
    }
    const std::vector<MorrisIndex> indices = morrisIndices(design, outputs, 200, 3);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(indices[i].muStar, std::abs(coefficients[i]) * ranges[i], 1e-9);
        EXPECT_NEAR(indices[i].mu, coefficients[i] * ranges[i], 1e-9);
        EXPECT_NEAR(indices[i].sigma, 0, 1e-9);
        EXPECT_NEAR(indices[i].muStarInterval.low, indices[i].muStar, 1e-9);
    }
}

TEST(MorrisDesign, TrajectoriesMoveOneCoordinateByDeltaOnTheGrid)
{
    SampleSpec spec = unitSpec(SampleMethod::Morris, 50, 4);
    spec.levels = 6;
    // With 6 levels the grid step is 1/5, and delta = 6 / (2 * 5) = 0.6, three grid steps.
    const double delta = morrisDelta(6);
    const std::vector<std::vector<double>> design = unitDesign(spec, 9);
    // Each trajectory has 4 + 1 = 5 rows. Across its 4 moves, all 4 coordinates must each have
    // moved by delta.
    for (size_t t = 0; t < 50; ++t) {
        std::set<size_t> moved;
        for (size_t k = 0; k < 4; ++k) {
            const std::vector<double> &from = design[t * 5 + k];
            const std::vector<double> &to = design[t * 5 + k + 1];
            for (size_t i = 0; i < 4; ++i) {
                if (from[i] != to[i]) {
                    EXPECT_NEAR(std::abs(to[i] - from[i]), delta, 1e-12);
                    moved.insert(i);
                }
                // Grid points are multiples of 1/5, so to[i] * 5 must be whole and inside [0, 1].
                EXPECT_NEAR(to[i] * 5, std::round(to[i] * 5), 1e-9) << "off the grid";
                EXPECT_GE(to[i], -1e-12);
                EXPECT_LE(to[i], 1 + 1e-12);
            }
        }
        EXPECT_EQ(moved.size(), 4u) << "trajectory " << t;
    }
}

TEST(LatinHypercube, OnePointPerStratumAndReproducibleFromTheSeed)
{
    const SampleSpec spec = unitSpec(SampleMethod::LatinHypercube, 100, 3);
    const std::vector<std::vector<double>> design = unitDesign(spec, 5);
    // int(x * 100) names each point's stratum of width 1/100; 100 distinct strata means one point
    // in each.
    for (size_t d = 0; d < 3; ++d) {
        std::set<int> strata;
        for (const std::vector<double> &row : design)
            strata.insert(int(row[d] * 100));
        EXPECT_EQ(strata.size(), 100u);
    }
    // The same seed must reproduce the design exactly, and another seed must change it.
    EXPECT_EQ(unitDesign(spec, 5), design);
    EXPECT_NE(unitDesign(spec, 6), design);
}

TEST(StandardisedRegression, ExactForALinearResponse)
{
    const std::vector<std::vector<double>> design =
        unitDesign(unitSpec(SampleMethod::LatinHypercube, 200, 2), 1);
    std::vector<double> outputs;
    for (const std::vector<double> &u : design)
        outputs.push_back(3 * u[0] - u[1]);
    const Regression fit = standardisedRegression(design, outputs);
    EXPECT_NEAR(fit.rSquared, 1, 1e-9);
    // In standard deviations: both inputs spread alike, so the coefficients keep their ratio.
    const double scale = std::sqrt(3.0 * 3.0 + 1.0);
    EXPECT_NEAR(fit.coefficients[0], 3 / scale, 0.02);
    EXPECT_NEAR(fit.coefficients[1], -1 / scale, 0.02);
}

// An output that is not a number, a measure undefined in a combination's runs, is left out:
// Sobol' gives what it gives without that base sample, intervals included; Morris stays exact on
// a linear response; the regression is the fit without that row.
TEST(SensitivityEstimators, LeaveOutOutputsThatAreNotNumbers)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // 64 base samples in 2 dimensions give 4 rows per base sample.
    const std::vector<double> sobolOutputs =
        saltelliOutputs(64, 2, [](const auto &u) { return u[0] + 2 * u[1] * u[1] + u[0] * u[1]; });
    std::vector<double> withHole = sobolOutputs;
    withHole[5 * 4 + 2] = kNaN; // AB_5 of the second parameter
    std::vector<double> without = sobolOutputs;
    // Removing rows 20 to 23 drops all of base sample 5. The estimates and intervals must then
    // equal those with a single NaN in that block, so one NaN discards its whole base sample.
    without.erase(without.begin() + 5 * 4, without.begin() + 6 * 4);
    const std::vector<SobolIndex> left = sobolIndices(withHole, 2, 200, 3);
    const std::vector<SobolIndex> removed = sobolIndices(without, 2, 200, 3);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_DOUBLE_EQ(left[i].firstOrder, removed[i].firstOrder);
        EXPECT_DOUBLE_EQ(left[i].total, removed[i].total);
        EXPECT_DOUBLE_EQ(left[i].firstOrderInterval.low, removed[i].firstOrderInterval.low);
        EXPECT_DOUBLE_EQ(left[i].totalInterval.high, removed[i].totalInterval.high);
    }
    // Eight NaN outputs are two base samples with no usable data; the index comes out NaN.
    EXPECT_TRUE(std::isnan(sobolIndices(std::vector<double>(8, kNaN), 2, 10, 3)[0].firstOrder));

    SampleSpec spec = unitSpec(SampleMethod::Morris, 10, 2);
    // With 2 dimensions each trajectory has 3 rows, so row 4 is the middle row of the second
    // trajectory; the effects using it are dropped, and the rest stay exactly 3 and -2.
    const std::vector<std::vector<double>> design = unitDesign(spec, 4);
    std::vector<double> morrisOutputs;
    for (const std::vector<double> &u : design)
        morrisOutputs.push_back(3 * u[0] - 2 * u[1]);
    morrisOutputs[4] = kNaN;
    const std::vector<MorrisIndex> effects = morrisIndices(design, morrisOutputs, 50, 3);
    EXPECT_NEAR(effects[0].mu, 3, 1e-9);
    EXPECT_NEAR(effects[1].muStar, 2, 1e-9);
    EXPECT_NEAR(effects[1].sigma, 0, 1e-9);
    EXPECT_NEAR(effects[0].muStarInterval.high, 3, 1e-9);

    const std::vector<std::vector<double>> inputs =
        unitDesign(unitSpec(SampleMethod::LatinHypercube, 30, 2), 2);
    std::vector<double> outputs;
    for (const std::vector<double> &u : inputs)
        outputs.push_back(u[0] + u[1] * u[1]);
    std::vector<std::vector<double>> fewerInputs = inputs;
    std::vector<double> fewerOutputs = outputs;
    fewerInputs.erase(fewerInputs.begin() + 7);
    fewerOutputs.erase(fewerOutputs.begin() + 7);
    // The NaN row is set only after the copies without row 7 are made, so the two fits see the
    // same remaining rows.
    outputs[7] = kNaN;
    const Regression fit = standardisedRegression(inputs, outputs);
    const Regression fewer = standardisedRegression(fewerInputs, fewerOutputs);
    EXPECT_DOUBLE_EQ(fit.coefficients[1], fewer.coefficients[1]);
    EXPECT_DOUBLE_EQ(fit.rSquared, fewer.rSquared);
}

Result<Experiment> parsed(const std::string &text)
{
    // With the file name e.toml every message starts with "e.toml:line:column".
    return parseExperiment(text, "e.toml", ".");
}

TEST(SampledExperiment, MakesTheDesignRowsRoundedAsTheBatchRunnerTakesThem)
{
    const Result<Experiment> experiment = parsed("repetitions = 2\n[sample]\nmethod = \"sobol\"\n"
                                                 "samples = 8\n[sample.ranges]\n"
                                                 "evaporation = { from = 0.05, to = 0.6 }\n"
                                                 "angle = { from = 10, to = 90 }\n");
    ASSERT_TRUE(experiment.isOk()) << experiment.message();
    const Experiment &e = experiment.value();
    // 8 base samples times (2 ranges + 2) rows give 32 combinations; 2 repetitions make 64 runs.
    EXPECT_EQ(e.combinationCount(), 8 * (2 + 2));
    EXPECT_EQ(e.runCount(), 8 * 4 * 2);
    EXPECT_EQ(e.variedNames, (std::vector<std::string> { "evaporation", "angle" }));
    // The second base sample is Sobol's (0.5, 0.5, 0.5, 0.5): A, AB(1), AB(2), B.
    EXPECT_EQ(e.designRows[4], (std::vector<std::string> { "0.32", "50" }));
    EXPECT_EQ(e.designText.substr(0, e.designText.find('\n')), "evaporation,angle");
    // Rows of the file and of the design agree: what design.csv keeps is what runs.
    std::istringstream lines(e.designText);
    std::string line;
    std::getline(lines, line);
    for (const std::vector<std::string> &row : e.designRows) {
        std::getline(lines, line);
        EXPECT_EQ(line, row[0] + "," + row[1]);
    }
}

// The message is compared as exact text, position included.
struct SampleBadCase {
    const char *name;
    const char *text;
    const char *message;
};
void PrintTo(const SampleBadCase &c, std::ostream *os)
{
    *os << c.name;
}

// The too_many_runs case has 1048576 * (1 + 2) = 3145728 combinations; times 1000 repetitions that
// passes the 10000000-run limit. The odd_levels case refuses 5 levels because the Morris step
// needs an even count.
const SampleBadCase kSampleBadCases[] = {
    { "not_a_power_of_two",
        "[sample]\nmethod = \"sobol\"\nsamples = 100\n[sample.ranges]\nangle = { from = 1, to = 9 "
        "}",
        "e.toml:3:11: samples: 100 is not a power of two, which the Sobol' sequence's balance "
        "needs" },
    { "from_not_below_to",
        "[sample]\nmethod = \"lhs\"\nsamples = 10\n[sample.ranges]\nangle = { from = 9, to = 9 }",
        "e.toml:5:9: angle: from must be less than to (9 >= 9)" },
    { "outside_the_limits",
        "[sample]\nmethod = \"lhs\"\nsamples = 10\n[sample.ranges]\n"
        "angle = { from = 10, to = 200 }",
        "e.toml:5:27: angle.to: '200' is out of range (0 to 180)" },
    { "fixed_and_sampled",
        "[fixed]\nangle = 30\n[sample]\nmethod = \"lhs\"\nsamples = 10\n[sample.ranges]\n"
        "angle = { from = 1, to = 9 }",
        "e.toml:7:1: angle is both in [fixed] and in [sample.ranges]" },
    { "with_vary",
        "[vary]\nagents = [1, 2]\n[sample]\nmethod = \"lhs\"\nsamples = 10\n[sample.ranges]\n"
        "angle = { from = 1, to = 9 }",
        "e.toml:3:1: give one of [vary], [design] and [sample]" },
    { "unknown_method",
        "[sample]\nmethod = \"halton\"\nsamples = 8\n[sample.ranges]\nangle = { from = 1, to = 9 }",
        "e.toml:2:10: sample: expected method = \"lhs\", \"sobol\" or \"morris\"" },
    { "odd_levels",
        "[sample]\nmethod = \"morris\"\nsamples = 8\nlevels = 5\n[sample.ranges]\n"
        "angle = { from = 1, to = 9 }",
        "e.toml:4:10: levels: 5 is odd; Morris's steps of levels / (2 (levels - 1)) need an even "
        "number" },
    { "levels_without_morris",
        "[sample]\nmethod = \"lhs\"\nsamples = 8\nlevels = 4\n[sample.ranges]\n"
        "angle = { from = 1, to = 9 }",
        "e.toml:4:10: levels: only method = \"morris\" reads it" },
    { "not_a_number",
        "[sample]\nmethod = \"lhs\"\nsamples = 8\n[sample.ranges]\n"
        "selection = { from = 1, to = 2 }",
        "e.toml:5:1: selection: only numbers can be sampled; vary it in a [vary] experiment" },
    { "no_ranges", "[sample]\nmethod = \"lhs\"\nsamples = 8",
        "e.toml:1:1: sample: expected [sample.ranges] with a range for each sampled parameter" },
    { "too_many_runs",
        "repetitions = 1000\n[sample]\nmethod = \"sobol\"\nsamples = 1048576\n[sample.ranges]\n"
        "angle = { from = 1, to = 9 }",
        "e.toml:4:11: more than 10000000 runs (3145728 combinations times repetitions)" },
};

class SampledExperimentRefusal : public testing::TestWithParam<SampleBadCase> { };

TEST_P(SampledExperimentRefusal, SaysWhereAndWhy)
{
    // Each text must be refused, and the whole message must match the case.
    const Result<Experiment> experiment = parsed(GetParam().text);
    ASSERT_FALSE(experiment.isOk());
    EXPECT_EQ(experiment.message(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Cases, SampledExperimentRefusal, testing::ValuesIn(kSampleBadCases),
    [](const testing::TestParamInfo<SampleBadCase> &row) { return row.param.name; });

} // namespace
