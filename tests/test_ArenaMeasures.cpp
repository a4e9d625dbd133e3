// The measures of trail formation in arenas: homes as sites, every goal cell as the center, routes
// around walls, closed edges and the regions' columns, each against the literal computation.
#include "LiteralNetwork.h"
#include "TestWorld.h"
#include "TrailMeasures.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// An arena drawn in text, row by row: '#' a wall, 'H' a home, 'G' a goal, '*' a trail cell, 'a'
// and 'b' cells of the regions a and b, 'A' and 'B' such cells that are trail cells, 'h' a home
// in the region b; anything else a plain free cell. Homes in reading order.
struct DrawnArena {
    Layout layout;
    std::vector<int32_t> marks;
    std::unique_ptr<bool[]> isSite, isCenter;
    TrailGrid grid;

    DrawnArena(const std::vector<std::string> &picture, bool wraps)
    {
        layout.rows = int32_t(picture.size());
        layout.columns = int32_t(picture[0].size());
        layout.wraps = wraps;
        const size_t cells = layout.cellCount();
        layout.goals.assign(cells, 0);
        std::vector<uint8_t> walls(cells, 0);
        std::vector<uint8_t> regions(cells, 0);
        marks.assign(cells, 5);
        for (int32_t row = 0; row < layout.rows; ++row) {
            for (int32_t column = 0; column < layout.columns; ++column) {
                const char c = picture[size_t(row)][size_t(column)];
                const size_t i = layout.indexOf(column, row);
                walls[i] = c == '#';
                layout.goals[i] = c == 'G';
                regions[i] = c == 'a' || c == 'A' ? 1 : c == 'b' || c == 'B' || c == 'h' ? 2 : 0;
                marks[i] = c == '#' ? 0 : c == '*' || c == 'A' || c == 'B' ? 60 : 5;
                if (c == 'H' || c == 'h')
                    layout.homes.push_back({ column, row });
            }
        }
        if (std::count(walls.begin(), walls.end(), 1) > 0)
            layout.walls = walls;
        if (std::count(regions.begin(), regions.end(), 0) < int64_t(cells)) {
            layout.regions = regions;
            layout.regionNames = { "a", "b" };
        }
        fillGrid();
    }

    explicit DrawnArena(Layout drawn, std::vector<int32_t> drawnMarks)
        : layout(std::move(drawn))
        , marks(std::move(drawnMarks))
    {
        fillGrid();
    }

    void fillGrid()
    {
        const size_t cells = layout.cellCount();
        isSite = std::make_unique<bool[]>(cells);
        isCenter = std::make_unique<bool[]>(cells);
        for (size_t i = 0; i < cells; ++i)
            isCenter[i] = layout.goals[i] != 0;
        for (const GridPosition home : layout.homes)
            isSite[layout.indexOf(home.column, home.row)] = true;
        grid.columns = layout.columns;
        grid.rows = layout.rows;
        grid.marks = marks.data();
        grid.isSite = isSite.get();
        grid.isCenter = isCenter.get();
        grid.trailThreshold = 50;
        grid.sites = layout.homes;
        grid.arena = &layout;
    }
};

void assertLiteralArena(const NetworkMeasures &measured, const TrailGrid &grid)
{
    const LiteralNetwork literal = literalArenaNetwork(grid);
    ASSERT_EQ(measured.trailComponents, literal.components);
    ASSERT_EQ(measured.specks, literal.specks);
    ASSERT_EQ(measured.largestTrail, literal.largest);
    ASSERT_EQ(measured.sitesJoined, literal.sitesJoined);
    ASSERT_EQ(measured.layout.sitesJoinedAtSetup, literal.sitesJoinedAtSetup);
    ASSERT_EQ(measured.layout.starLength, literal.starLength);
    ASSERT_EQ(measured.layout.treeLength, literal.treeLength);
    ASSERT_EQ(measured.trailLength, literal.trailLength);
    ASSERT_EQ(measured.detourSites, int32_t(literal.detours.size()));
    double detourSum = 0;
    for (const double detour : literal.detours)
        detourSum += detour;
    ASSERT_DOUBLE_EQ(measured.detourSum, detourSum);
    ASSERT_EQ(measured.followable, literal.followable);
}

struct ArenaCase {
    const char *name;
    bool wraps;
    std::vector<std::string> picture;
    int64_t star;
    int64_t tree;
    int32_t sitesJoined;
    int32_t components;
    int32_t specks;
};
void PrintTo(const ArenaCase &c, std::ostream *os)
{
    *os << c.name;
}

const ArenaCase kArenaCases[] = {
    // Straight down is 4 steps; around the wall's end 5 to the gap and 5 back.
    { "wall_between_home_and_goal", false,
        { "..........", "..H.......", "..........", "#######...", "..........", "..G......." }, 9,
        9, 0, 0, 0 },
    { "closed_corridor", false, { "##########", "#H******G#", "##########" }, 6, 6, 1, 1, 0 },
    // Each home to its own goal group; the goals are one node, so the tree never joins the groups.
    { "two_goal_groups", false, { "GG....H....*H****GG" }, 8, 8, 1, 1, 1 },
    // Two chains of trail either side of a diagonal wall touch only where two walls meet.
    { "diagonal_wall_between_two_trails", false,
        { "G.#*.....", "..*#*....", "...*#*...", "....*#*..", ".....*#*.", "H........" }, 4, 4, 0,
        2, 0 },
    // The only way from the home to the goal is across the edge: no route as agents aim, so the
    // home is left out of the star and the tree, but the home and goal touch across the edge.
    { "joined_only_across_the_edge", true, { "*..#..*", "H..#..G" }, 0, 0, 1, 0, 1 },
    { "closed_edges_join_nothing", false, { "*..#..*", "H..#..G" }, 0, 0, 0, 0, 2 },
};

class DrawnArenaCase : public testing::TestWithParam<ArenaCase> { };

TEST_P(DrawnArenaCase, MeasuresMatchTheDrawingAndTheLiteralComputation)
{
    const ArenaCase &c = GetParam();
    DrawnArena arena(c.picture, c.wraps);
    ASSERT_EQ(layoutFault(arena.layout), "");
    NetworkMeasurer measurer;
    const NetworkMeasures measured = measurer.measure(arena.grid);
    EXPECT_EQ(measured.layout.starLength, c.star);
    EXPECT_EQ(measured.layout.treeLength, c.tree);
    EXPECT_EQ(measured.sitesJoined, c.sitesJoined);
    EXPECT_EQ(measured.trailComponents, c.components);
    EXPECT_EQ(measured.specks, c.specks);
    assertLiteralArena(measured, arena.grid);
}

INSTANTIATE_TEST_SUITE_P(ArenaMeasures, DrawnArenaCase, testing::ValuesIn(kArenaCases),
    [](const testing::TestParamInfo<ArenaCase> &param) { return std::string(param.param.name); });

TEST(ArenaMeasures, CorridorIsFollowedStraight)
{
    DrawnArena arena({ "##########", "#H******G#", "##########" }, false);
    NetworkMeasurer measurer;
    const NetworkMeasures measured = measurer.measure(arena.grid);
    EXPECT_EQ(measured.trailLength, 6);
    EXPECT_EQ(measured.followable, 1);
    EXPECT_EQ(measured.detourSites, 1);
    EXPECT_DOUBLE_EQ(measured.detourSum, 1.0);
}

// Random arenas: walls, homes (some sharing a cell), goals and trail cells at random, wrapping or
// not, each measured twice by one measurer (the second time from its kept layout). The grids
// without walls and with many homes take the searches instead of the formulas.
TEST(ArenaMeasures, RandomArenasMatchTheLiteralComputation)
{
    std::mt19937 random(20240);
    for (int32_t round = 0; round < 120; ++round) {
        const auto uniform = [&](int32_t low, int32_t high) {
            return std::uniform_int_distribution<int32_t>(low, high)(random);
        };
        Layout layout;
        layout.columns = uniform(3, 14);
        layout.rows = uniform(2, 11);
        layout.wraps = uniform(0, 1) == 1;
        const size_t cells = layout.cellCount();
        const bool hasWalls = round % 4 != 3;
        std::vector<uint8_t> walls(cells, 0);
        if (hasWalls) {
            for (uint8_t &wall : walls)
                wall = uniform(0, 99) < 30;
        }
        layout.goals.assign(cells, 0);
        std::vector<size_t> free;
        for (size_t i = 0; i < cells; ++i) {
            if (!walls[i])
                free.push_back(i);
        }
        if (free.empty())
            continue;
        const auto freeCell = [&] { return free[size_t(uniform(0, int32_t(free.size()) - 1))]; };
        for (int32_t goal = uniform(1, 4); goal > 0; --goal)
            layout.goals[freeCell()] = 1;
        const int32_t homes = hasWalls ? uniform(1, 6) : int32_t(cells);
        for (int32_t home = 0; home < homes; ++home) {
            const size_t cell = freeCell();
            layout.homes.push_back(
                { int32_t(cell % size_t(layout.columns)), int32_t(cell / size_t(layout.columns)) });
        }
        if (hasWalls)
            layout.walls = walls;
        ASSERT_EQ(layoutFault(layout), "");
        std::vector<int32_t> marks(cells, 0);
        for (size_t i = 0; i < cells; ++i)
            marks[i] = walls[i] ? 0 : uniform(0, 99) < 40 ? uniform(51, 255) : uniform(0, 50);
        DrawnArena arena(layout, marks);
        NetworkMeasurer measurer;
        for (int32_t again = 0; again < 2; ++again) {
            SCOPED_TRACE("round " + std::to_string(round));
            assertLiteralArena(measurer.measure(arena.grid), arena.grid);
        }
    }
}

// A world on a drawn arena, every agent at home, the marks as drawn.
struct ArenaWorld {
    TestWorld test;
    explicit ArenaWorld(const DrawnArena &arena, int32_t agents)
    {
        test.parameters.values.agentCount = agents;
        test.world.setArena(arena.layout);
        test.world.Setup();
        std::copy(arena.marks.begin(), arena.marks.end(), test.world.Cells.Mark.begin());
    }
};

TEST(ArenaMeasures, RegionsCountTheirTrailCellsAndAgents)
{
    // Agents 1 and 3 live at the second home, in the region b.
    const DrawnArena arena({ "aaAA..G", "H.bBB.h" }, false);
    ArenaWorld w(arena, 4);
    const TrailMeasures m = measureWorld(w.test.world, nullptr, 50);
    ASSERT_EQ(m.regions.size(), 2u);
    EXPECT_EQ(m.regions[0].name, "a");
    EXPECT_EQ(m.regions[0].trailCells, 2);
    EXPECT_EQ(m.regions[0].agents, 0);
    EXPECT_EQ(m.regions[1].trailCells, 2);
    EXPECT_EQ(m.regions[1].agents, 2);
    EXPECT_EQ(measureValue(m, "agents_b"), 2.0);
    EXPECT_EQ(measureValue(m, "trail_cells_a"), 2.0);
    EXPECT_EQ(measureValue(m, "agents_c"), std::nullopt);

    EXPECT_EQ(measuresHeader({ "a", "b" }),
        measuresHeader().substr(0, measuresHeader().size() - 1)
            + ",trail_cells_a,agents_a,trail_cells_b,agents_b\n");
    const std::string row = measuresRow(m);
    EXPECT_EQ(row.substr(row.size() - 9), ",2,0,2,2\n");
    // The world's sites are its homes, in order.
    EXPECT_EQ(homeSites(w.test.world), arena.layout.homes);
    EXPECT_EQ(w.test.world.siteTrips().size(), 2u);
}

// An arena that draws the default world's own layout gives the default world's run, and with it
// every measure of the default world, the network's included.
TEST(ArenaMeasures, TheDefaultWorldAsAnArenaMeasuresTheSame)
{
    for (const uint64_t seed : { 3u, 11u }) {
        TestWorld drawn(seed);
        drawn.parameters.values.agentCount = 60;
        drawn.world.Setup();
        TestWorld arena(seed);
        arena.parameters.values.agentCount = 60;
        arena.world.setArena(drawn.world.layout());
        arena.world.Setup();
        NetworkMeasurer drawnNetwork, arenaNetwork;
        for (int32_t step = 0; step < 400; ++step) {
            drawn.world.DoStep(StepPicture::Hidden);
            arena.world.DoStep(StepPicture::Hidden);
            if (step % 50 != 49)
                continue;
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
            const TrailMeasures a = measureWorld(drawn.world, &drawnNetwork);
            const TrailMeasures b = measureWorld(arena.world, &arenaNetwork);
            ASSERT_EQ(measuresRow(a), measuresRow(b));
            ASSERT_EQ(a.network.layout.starLength, b.network.layout.starLength);
            ASSERT_EQ(a.network.layout.treeLength, b.network.layout.treeLength);
            ASSERT_EQ(a.network.layout.sitesJoinedAtSetup, b.network.layout.sitesJoinedAtSetup);
        }
    }
}

} // namespace
