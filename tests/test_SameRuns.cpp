// Settings that the model counts as the same run do run the same world, and those it tells apart
// run different ones: the rule behind the help's table of rates and the sweep's warnings.
#include "BatchRun.h"
#include "WorldRun.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

// Each case applies two setters to copies of the same base values; isSame is the expected answer
// both for the model's comparison key and for comparing the actual runs.
struct SameRunCase {
    const char *name;
    std::function<void(ParameterValues &)> first;
    std::function<void(ParameterValues &)> second;
    bool isSame;
};
void PrintTo(const SameRunCase &c, std::ostream *os)
{
    *os << c.name;
}

// Sets the diffusion flag along with the rate, so a case can compare the same rates with diffusion
// on, where rates 0 and 5 are expected to differ.
std::function<void(ParameterValues &)> evaporation(int32_t percent, bool diffuse = false)
{
    return [=](ParameterValues &values) {
        values.evaporationPercent = percent;
        values.diffuseOn = diffuse;
    };
}

std::function<void(ParameterValues &)> agents(int32_t count)
{
    // Negative counts are passed through as they are; the case no_agents_and_fewer expects -5 to
    // run exactly as 0 does.
    return [=](ParameterValues &values) { values.agentCount = count; };
}

const SameRunCase kSameRunCases[] = {
    { "rates_0_and_005_both_take_nothing", evaporation(0), evaporation(5), true },
    { "rates_004_and_005", evaporation(4), evaporation(5), true },
    { "rates_015_and_025_both_take_2", evaporation(15), evaporation(25), true },
    { "rates_035_and_045_both_take_4", evaporation(35), evaporation(45), true },
    { "rates_005_and_006_take_0_and_1", evaporation(5), evaporation(6), false },
    { "rates_025_and_026_take_2_and_3", evaporation(25), evaporation(26), false },
    { "with_diffusion_0_and_005_damp_differently", evaporation(0, true), evaporation(5, true),
        false },
    { "no_agents_and_fewer", agents(0), agents(-5), true },
    { "no_agents_and_one", agents(0), agents(1), false },
};

class SameRun : public testing::TestWithParam<SameRunCase> { };

// The marks, the agents and the picture after some steps.
std::pair<std::string, RgbImage> runOf(const ParameterValues &values)
{
    // Both runs use the fixed seed 7, so any difference comes only from the parameters; the step
    // callback always returns ok.
    WorldRun run(values, 7);
    EXPECT_TRUE(run.setup().isOk());
    EXPECT_TRUE(run.run(300, true, [](int64_t, int32_t) { return Outcome::ok(); }).isOk());
    // The pair compares the state text and every pixel of the picture, so equal means marks,
    // agents and drawing all agree.
    return { stateText(run.world()), run.layers().picture() };
}

TEST_P(SameRun, IsTheRunTheModelSays)
{
    ParameterValues first;
    first.cellSize = 10;
    first.agentCount = 60;
    first.markStrength = 100;
    // The second copy is taken before the setters run, so the two values differ only in what the
    // case changes.
    ParameterValues second = first;
    GetParam().first(first);
    GetParam().second(second);
    // The model's key and the real runs must both give the case's answer.
    EXPECT_EQ(sameRunParameters(first) == sameRunParameters(second), GetParam().isSame);
    EXPECT_EQ(runOf(first) == runOf(second), GetParam().isSame);
}

INSTANTIATE_TEST_SUITE_P(Cases, SameRun, testing::ValuesIn(kSameRunCases),
    [](const testing::TestParamInfo<SameRunCase> &row) { return row.param.name; });

} // namespace
