// Golden runs: a fixed seed, a few hundred steps, and a hash of the resulting state compared with
// a value recorded from this code. They guard the whole chain at once, so that a change meant to
// keep the results (a faster pass, a new rounding helper, another compiler or optimisation level)
// cannot shift a rounding, a draw or the order of the agents unnoticed. When a change of the
// rules is meant to alter the results, record the new values in the same commit.
#include "TestWorld.h"

#include <gtest/gtest.h>

namespace {

// FNV-1a over 64 bits: enough to tell states apart, simple enough to recompute anywhere.
class StateHash {
public:
    void add(int64_t value)
    {
        for (int byte = 0; byte < 8; ++byte) {
            m_hash ^= uint64_t(value >> (8 * byte)) & 0xffu;
            m_hash *= 1099511628211ull;
        }
    }
    uint64_t value() const { return m_hash; }

private:
    uint64_t m_hash = 14695981039346656037ull;
};

// Every mark row by row, then every agent's position, home, heading, step, trip state and view
// total in list order.
uint64_t hashOfMarksAndAgents(const World &world)
{
    StateHash hash;
    hash.add(world.GridCols);
    hash.add(world.GridRows);
    for (const TCell &cell : world.Cells)
        hash.add(cell.Mark);
    hash.add(int64_t(world.Agents.size()));
    for (const TAgent &agent : world.Agents) {
        for (const int32_t field : { agent.CellX, agent.CellY, agent.HomeX, agent.HomeY,
                 agent.Heading, agent.StepX, agent.StepY, agent.ViewSum })
            hash.add(field);
        hash.add(agent.Outbound ? 1 : 0);
    }
    return hash.value();
}

// The cell layer, pixel by pixel: it follows from the marks and the drawing rules alone.
uint64_t hashOfCellLayer(const RgbImage &image)
{
    StateHash hash;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            hash.add(int64_t(image.pixel(x, y) & 0xffffffu));
    }
    return hash.value();
}

struct GoldenCase {
    const char *name;
    uint64_t seed;
    int32_t steps;
    void (*configure)(FixedParameters &);
    int32_t markedCellsAtTheEnd;
    uint64_t marksAndAgents;
    uint64_t cellLayer;
};
const GoldenCase kGoldenCases[] = {
    { "defaults", 20261215, 500, [](FixedParameters &) {}, 274, 1468843233105665349ull,
        4706692488712173221ull },
    { "roulette_diffusion_knowing_the_center", 4242, 300,
        [](FixedParameters &p) {
            p.values.cellSize = 3;
            p.values.agentCount = 300;
            p.values.selectionMode = 1;
            p.values.diffuseOn = true;
            p.values.agentsKnowCenter = true;
            p.values.angleThreshold = 60;
            p.values.wiggleThreshold = 40;
            p.values.evaporationPercent = 30;
            p.values.visibilityThreshold = 20;
        },
        458, 13680568344745337302ull, 3708219673519169889ull },
};
void PrintTo(const GoldenCase &c, std::ostream *os)
{
    *os << c.name;
}
class GoldenRun : public testing::TestWithParam<GoldenCase> { };

TEST_P(GoldenRun, EndsInTheRecordedState)
{
    const GoldenCase &c = GetParam();
    TestWorld t(c.seed);
    c.configure(t.parameters);
    ASSERT_TRUE(t.world.Setup().isOk());
    for (int32_t step = 0; step < c.steps; ++step)
        ASSERT_TRUE(t.world.DoStep().isOk());

    EXPECT_EQ(t.world.lastMarkedCellCount(), c.markedCellsAtTheEnd);
    EXPECT_EQ(hashOfMarksAndAgents(t.world), c.marksAndAgents);
    EXPECT_EQ(hashOfCellLayer(t.layers.cellImage()), c.cellLayer);
}
INSTANTIATE_TEST_SUITE_P(Cases, GoldenRun, testing::ValuesIn(kGoldenCases),
    [](const testing::TestParamInfo<GoldenCase> &row) { return row.param.name; });

} // namespace
