#include "RandomGenerator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Known answers of PCG32 (XSH-RR, multiplier 6364136223846793005, increment
// 1442695040888963407, seeded as state = 0, next, state += seed, next), computed apart from this
// code. A run must repeat on any machine, so the generator has to match them bit for bit.
struct SequenceCase {
    const char *name;
    uint64_t seed;
    uint32_t expected[4];
};
const SequenceCase kSequenceCases[] = {
    { "seed_0", 0, { 0xe823a24eu, 0x7a7ecbd9u, 0x89fd6c06u, 0xae646aa8u } },
    { "seed_42", 42, { 0xc2f57bd6u, 0x6b07c4a9u, 0x72b7b29bu, 0x44215383u } },
    { "largest_seed", UINT64_MAX, { 0xd9313036u, 0xcd4b6992u, 0x7b8ec69eu, 0x999dd010u } },
};
void PrintTo(const SequenceCase &c, std::ostream *os)
{
    *os << c.name;
}
class Pcg32Sequence : public testing::TestWithParam<SequenceCase> { };

TEST_P(Pcg32Sequence, MatchesTheKnownAnswers)
{
    RandomGenerator random([] { return uint64_t(0); });
    random.seed(GetParam().seed);
    for (const uint32_t expected : GetParam().expected)
        EXPECT_EQ(random.next32(), expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, Pcg32Sequence, testing::ValuesIn(kSequenceCases),
    [](const testing::TestParamInfo<SequenceCase> &row) { return row.param.name; });

TEST(Pcg32Random, ScalesEachDrawByMultiplyingAndShifting)
{
    // Seed 42, one draw for each n in turn.
    RandomGenerator random([] { return uint64_t(0); });
    random.seed(42);
    const int32_t ranges[] = { 1, 2, 360, 100, 2147483647, 67, 67 };
    const int32_t expected[] = { 0, 0, 161, 26, 2060955477, 27, 53 };
    for (size_t i = 0; i < std::size(ranges); ++i)
        EXPECT_EQ(random.Random(ranges[i]), expected[i]) << "draw " << i;
}

TEST(Pcg32Random, ReseedFromTheClockSeedsWithItsReading)
{
    uint64_t readings = 0;
    RandomGenerator random([&readings] { return 1000 + ++readings; });
    EXPECT_EQ(readings, 0u) << "the start state must not depend on the clock";
    random.reseedFromClock();
    random.reseedFromClock();
    EXPECT_EQ(readings, 2u);

    RandomGenerator reference([] { return uint64_t(0); });
    reference.seed(1002);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(random.next32(), reference.next32());
}

} // namespace
