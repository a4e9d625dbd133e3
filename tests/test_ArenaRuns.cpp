#include "ArenaFile.h"
#include "StateDifference.h"
#include "TestWorld.h"
#include "WorldState.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

// An arena that draws today's world gives today's run: the layout that a seed drew, saved as an
// arena file and read back, runs in a fresh world on the same seed step for step as the default
// world does. The arena's setup makes no site draws, but the generator is reseeded after them in
// either world, so both go on from the same state.
namespace {

struct SameRunCase {
    const char *name;
    uint64_t seed;
    int32_t cellSize;
    bool knowCenter;
    bool diffuse;
};
void PrintTo(const SameRunCase &c, std::ostream *os)
{
    *os << c.name;
}

const SameRunCase kSameRunCases[] = {
    { "seed_1_cell_6", 1, 6, false, false },
    { "seed_7_cell_6_knowing_diffusing", 7, 6, true, true },
    { "seed_42_cell_3", 42, 3, false, true },
    { "seed_1234_cell_10_knowing", 1234, 10, true, false },
    { "seed_99_cell_1", 99, 1, false, false },
};

void prepare(TestWorld &world, const SameRunCase &c)
{
    world.parameters.values.cellSize = c.cellSize;
    world.parameters.values.agentsKnowCenter = c.knowCenter;
    world.parameters.values.diffuseOn = c.diffuse;
}

class ArenaOfTodaysWorld : public testing::TestWithParam<SameRunCase> { };

TEST_P(ArenaOfTodaysWorld, RunsAsTodaysWorld)
{
    const SameRunCase &c = GetParam();
    TestWorld today(c.seed);
    prepare(today, c);
    ASSERT_TRUE(today.world.Setup().isOk());

    const fs::path folder = fs::path(testing::TempDir()) / ("arena_today_" + std::string(c.name));
    fs::create_directories(folder);
    const std::string path = (folder / "today.toml").string();
    ASSERT_TRUE(writeArenaFile(path, today.world.layout()).isOk());
    const Result<Layout> arena = readArenaFile(path);
    fs::remove_all(folder);
    ASSERT_TRUE(arena.isOk()) << arena.message();
    ASSERT_TRUE(arena.value().wraps);

    TestWorld drawn(c.seed);
    prepare(drawn, c);
    drawn.world.setArena(arena.value());
    ASSERT_TRUE(drawn.world.Setup().isOk());
    ASSERT_EQ(drawn.world.GridCols, today.world.GridCols);
    ASSERT_EQ(drawn.world.GridRows, today.world.GridRows);

    const int32_t columns = today.world.GridCols;
    for (int32_t step = 1; step <= 300; ++step) {
        ASSERT_TRUE(today.world.DoStep().isOk());
        ASSERT_TRUE(drawn.world.DoStep().isOk());
        if (step % 50 != 0)
            continue;
        SCOPED_TRACE("step " + std::to_string(step));
        ASSERT_EQ(firstDifference(drawn.world.Cells.Mark, today.world.Cells.Mark, columns), "");
        ASSERT_EQ(firstAgentDifference(drawn.world, today.world), "");
    }
    const WorldState a = today.world.captureState();
    const WorldState b = drawn.world.captureState();
    EXPECT_EQ(a.stepCount, b.stepCount);
    EXPECT_EQ(a.previousSum, b.previousSum);
    EXPECT_EQ(a.lastMarkedCellCount, b.lastMarkedCellCount);
    EXPECT_EQ(a.isSite, b.isSite);
    EXPECT_EQ(a.isCenter, b.isCenter);
    EXPECT_EQ(a.grayValue, b.grayValue);
    EXPECT_EQ(a.drawnMark, b.drawnMark);
    EXPECT_EQ(a.cellState, b.cellState);
    EXPECT_EQ(a.viewShares, b.viewShares);
    EXPECT_EQ(today.world.siteTrips(), drawn.world.siteTrips());
}

INSTANTIATE_TEST_SUITE_P(Cases, ArenaOfTodaysWorld, testing::ValuesIn(kSameRunCases),
    [](const testing::TestParamInfo<SameRunCase> &row) { return row.param.name; });

} // namespace
