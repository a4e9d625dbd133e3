#include "TestWorld.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// A layout drawn in text, a row a line: '#' wall, '.' free, 'H' home, 'G' goal, '*' a home on a
// goal cell. Homes in reading order.
Layout layoutOf(const std::vector<std::string> &rows, bool wraps)
{
    Layout layout;
    layout.columns = int32_t(rows[0].size());
    layout.rows = int32_t(rows.size());
    layout.wraps = wraps;
    layout.walls.assign(layout.cellCount(), 0);
    layout.goals.assign(layout.cellCount(), 0);
    for (int32_t row = 0; row < layout.rows; ++row) {
        for (int32_t column = 0; column < layout.columns; ++column) {
            const char kind = rows[size_t(row)][size_t(column)];
            const size_t index = layout.indexOf(column, row);
            layout.walls[index] = kind == '#' ? 1 : 0;
            layout.goals[index] = kind == 'G' || kind == '*' ? 1 : 0;
            if (kind == 'H' || kind == '*')
                layout.homes.push_back({ column, row });
        }
    }
    return layout;
}

constexpr int32_t kNeverSmell = std::numeric_limits<int32_t>::max();

void setFreeMarks(World &world, int32_t mark)
{
    for (size_t i = 0; i < world.Cells.size(); ++i) {
        if (world.layout().walls.empty() || world.layout().walls[i] == 0)
            world.Cells.Mark[i] = mark;
    }
}

// An arena world without agents, every free mark 10; its agents walk straight along their heading
// unless a barrier turns them, and the draws that choose the side are scripted.
struct ArenaWorld {
    ScriptedWorld w;
    explicit ArenaWorld(const Layout &layout)
    {
        w.world.setArena(layout);
        w.parameters.values.cellSize = 4;
        w.parameters.values.agentCount = 0;
        w.parameters.values.angleThreshold = 0;
        w.parameters.values.sniffThreshold = kNeverSmell;
        w.parameters.values.evaporationPercent = 0;
        EXPECT_TRUE(w.world.Setup().isOk());
    }
    // An outbound agent at (column, row) heading `heading`, far from knowing any goal.
    TAgent &agentAt(int32_t column, int32_t row, int32_t heading)
    {
        TAgent &agent = addAgent(w.world, column, row);
        agent.HomeX = -100; // never home, so it stays outbound and walks by its heading alone
        agent.Heading = heading;
        return agent;
    }
    // One step whose walk draws no turn (Random(1) and the sign) and, if a barrier is met, the
    // given side: 1 turns first toward growing angles (clockwise on screen), 0 the other way.
    void step(int32_t side)
    {
        w.random.draws = { 0, 0, side };
        ASSERT_TRUE(w.world.DoStep().isOk());
    }
};

struct BlockedStepCase {
    const char *name;
    std::vector<std::string> rows;
    bool wraps;
    GridPosition start;
    int32_t heading;
    int32_t side;
    GridPosition expected;
    int32_t expectedHeading;
};

// Headings: 0 east (growing columns), 90 south (growing rows), 180 west, 270 north.
const BlockedStepCase kBlockedStepCases[] = {
    { "open_ground_goes_straight", { "G....", ".....", ".....", "....H" }, false, { 1, 1 }, 0, 1,
        { 2, 1 }, 0 },
    { "wall_ahead_turns_45_clockwise", { "G....", "..#..", ".....", "....H" }, false, { 1, 1 }, 0,
        1, { 2, 2 }, 45 },
    { "wall_ahead_turns_45_anticlockwise", { "G....", "..#..", ".....", "....H" }, false, { 1, 1 },
        0, 0, { 2, 0 }, 315 },
    { "wall_and_one_side_blocked_takes_the_other", { "G.#..", "..#..", ".....", "....H" }, false,
        { 1, 1 }, 0, 0, { 2, 2 }, 45 },
    { "dead_end_turns_back", { "#####", "#...#", "#####", "G...H" }, false, { 3, 1 }, 0, 1,
        { 2, 1 }, 180 },
    { "no_squeezing_between_walls_meeting_at_a_corner", { "#...G", ".#...", "....H" }, false,
        { 0, 1 }, 315, 1, { 1, 2 }, 45 },
    { "a_diagonal_past_one_wall_is_open", { "#...G", ".....", "....H" }, false, { 0, 1 }, 315, 1,
        { 1, 0 }, 315 },
    { "walled_in_stays", { "###..", "#.#..", "###.G", "....H" }, false, { 1, 1 }, 90, 1, { 1, 1 },
        90 },
    { "closed_east_edge", { "G....", ".....", "....H" }, false, { 4, 1 }, 0, 1, { 4, 2 }, 90 },
    { "open_east_edge", { "G....", ".....", "....H" }, true, { 4, 1 }, 0, 1, { 0, 1 }, 0 },
    { "closed_west_edge", { "G....", ".....", "....H" }, false, { 0, 1 }, 180, 1, { 0, 0 }, 270 },
    { "open_west_edge", { "G....", ".....", "....H" }, true, { 0, 1 }, 180, 1, { 4, 1 }, 180 },
    { "closed_north_edge", { "G....", ".....", "....H" }, false, { 2, 0 }, 270, 1, { 3, 0 }, 0 },
    { "open_north_edge", { "G....", ".....", "....H" }, true, { 2, 0 }, 270, 1, { 2, 2 }, 270 },
    { "closed_south_edge", { "G....", ".....", "....H" }, false, { 2, 2 }, 90, 1, { 1, 2 }, 180 },
    { "open_south_edge", { "G....", ".....", "....H" }, true, { 2, 2 }, 90, 1, { 2, 0 }, 90 },
    { "closed_corner", { "G....", ".....", "....H" }, false, { 4, 2 }, 45, 1, { 3, 2 }, 180 },
};

class BlockedStep : public testing::TestWithParam<BlockedStepCase> { };

TEST_P(BlockedStep, TurnsToTheNearestFreeDirectionAndNeverEntersAWall)
{
    const BlockedStepCase &c = GetParam();
    ArenaWorld a(layoutOf(c.rows, c.wraps));
    TAgent &agent = a.agentAt(c.start.column, c.start.row, c.heading);
    a.step(c.side);
    EXPECT_EQ((GridPosition { agent.CellX, agent.CellY }), c.expected)
        << "at " << agent.CellX << "," << agent.CellY;
    EXPECT_EQ(agent.Heading, c.expectedHeading);
    EXPECT_FALSE(a.w.world.layout().isWall(agent.CellX, agent.CellY));
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockedStep, testing::ValuesIn(kBlockedStepCases),
    [](const auto &test) { return std::string(test.param.name); });

TEST(BlockedStep, AgentsRoamingAMazeNeverStandOnAWallAndLeaveDeadEnds)
{
    // Random walkers and trail followers in corridors with dead ends: none ever stands on a wall,
    // and no wall ever takes a mark, laid or diffused.
    const Layout layout = layoutOf({ "##########", "#H.......#", "#.######.#", "#.#....#.#",
                                       "#.#.##.#G#", "#...#..###", "##########" },
        false);
    TestWorld t(7);
    t.world.setArena(layout);
    t.parameters.values.cellSize = 4;
    t.parameters.values.agentCount = 30;
    t.parameters.values.diffuseOn = true;
    ASSERT_TRUE(t.world.Setup().isOk());
    for (int step = 0; step < 2000; ++step) {
        ASSERT_TRUE(t.world.DoStep().isOk());
        for (const TAgent &agent : t.world.Agents)
            ASSERT_FALSE(layout.isWall(agent.CellX, agent.CellY)) << "step " << step;
    }
    for (int32_t row = 0; row < layout.rows; ++row) {
        for (int32_t column = 0; column < layout.columns; ++column) {
            if (layout.isWall(column, row)) {
                ASSERT_EQ(t.world.cell(column, row).Mark, 0) << "a wall carries no mark";
            }
        }
    }
}

TEST(ArenaSniff, WallsAndTheClosedOutsideSmellOfNothing)
{
    // An agent in the top left corner of a closed arena heading north east sniffs its sector's
    // cells: of them only the cell to the east is on the grid and free.
    // The sector of 315 +- 90 from (0, 0): north west, north, north east, east and south east.
    // Closed, only the cell to the east is on the grid and free; south east is wall.
    ArenaWorld a(layoutOf({ "..#.G", ".#...", "....H" }, false));
    setFreeMarks(a.w.world, 40);
    a.w.parameters.values.angleThreshold = 90;
    TAgent &agent = a.agentAt(0, 0, 315);
    a.w.world.Sniff(0);
    EXPECT_EQ(agent.ViewSum, 40);

    // Open edges wrap as today: the same corner smells the far cells, but never the wall.
    ArenaWorld open(layoutOf({ "..#.G", ".#...", "....H" }, true));
    setFreeMarks(open.w.world, 40);
    open.w.parameters.values.angleThreshold = 90;
    TAgent &wrapped = open.agentAt(0, 0, 315);
    open.w.world.Sniff(0);
    EXPECT_EQ(wrapped.ViewSum, 4 * 40);
}

// The diffusion around barriers written out: each free cell the damped, rounded mean of its free
// neighbours (on the grid, or across a wrapping edge), at least 1; walls 0.
std::vector<int32_t> literalDiffusion(
    const Layout &layout, const std::vector<int32_t> &marks, double factor)
{
    std::vector<int32_t> result(marks.size(), 0);
    for (int32_t row = 0; row < layout.rows; ++row) {
        for (int32_t column = 0; column < layout.columns; ++column) {
            if (layout.isWall(column, row))
                continue;
            int64_t sum = 0;
            int64_t free = 0;
            for (int32_t dr = -1; dr <= 1; ++dr) {
                for (int32_t dc = -1; dc <= 1; ++dc) {
                    int32_t c = column + dc;
                    int32_t r = row + dr;
                    if ((dc == 0 && dr == 0))
                        continue;
                    if (c < 0 || c >= layout.columns || r < 0 || r >= layout.rows) {
                        if (!layout.wraps)
                            continue;
                        c = (c + layout.columns) % layout.columns;
                        r = (r + layout.rows) % layout.rows;
                    }
                    if (layout.isWall(c, r))
                        continue;
                    sum += marks[layout.indexOf(c, r)];
                    ++free;
                }
            }
            const int64_t mean = free == 0 ? 0 : roundHalfEven(Extended(sum) / Extended(free));
            const int64_t damped = roundHalfEven(Extended(mean) * Extended(factor));
            result[layout.indexOf(column, row)] = int32_t(std::max<int64_t>(1, damped));
        }
    }
    return result;
}

TEST(ArenaDiffusion, AveragesOverTheFreeNeighboursOnly)
{
    for (const bool wraps : { false, true }) {
        const Layout layout =
            layoutOf({ "G..#....", ".#.#.##.", "...#.#..", "####.#.#", "....#..H" }, wraps);
        ArenaWorld a(layout);
        a.w.parameters.values.evaporationPercent = 10;
        a.w.parameters.values.diffuseOn = true;
        std::vector<int32_t> marks(layout.cellCount());
        for (size_t i = 0; i < marks.size(); ++i) {
            marks[i] = layout.walls[i] != 0 ? 0 : int32_t((i * 37 + 11) % 300) - 20;
            a.w.world.Cells.Mark[i] = marks[i];
        }
        ASSERT_TRUE(a.w.world.Diffuse().isOk());
        const auto factor = static_cast<double>(1.0L - evaporationRateOfPercent(10));
        const std::vector<int32_t> expected = literalDiffusion(layout, marks, factor);
        for (size_t i = 0; i < marks.size(); ++i)
            ASSERT_EQ(a.w.world.Cells.Mark[i], expected[i]) << "cell " << i << " wraps " << wraps;
    }
}

TEST(ArenaGoals, AimAtTheMiddleOfTheNearestGoalGroup)
{
    // Two groups: a 3 x 3 block (middle (2, 2)) and a single cell at (9, 1). A home at (7, 1) is
    // 2 steps from the single cell; a home at (0, 4) is 2 from the block's middle; a home at
    // (5, 2) is 3 from the block's middle and 4 from the single cell.
    Layout layout =
        layoutOf({ "..........", ".GGG.....G", ".GGG......", ".GGG......", ".........." }, false);
    layout.homes = { { 7, 1 }, { 0, 4 }, { 5, 2 } };
    const std::vector<GridPosition> aims = goalAims(layout);
    EXPECT_EQ(aims, (std::vector<GridPosition> { { 9, 1 }, { 2, 2 }, { 2, 2 } }));

    // A tie goes to the middle first in reading order; a group across a wrapping edge has its
    // middle on the far side's cells as they join.
    Layout tie = layoutOf({ "G...G", ".....", "..H.." }, false);
    EXPECT_EQ(goalAims(tie), (std::vector<GridPosition> { { 0, 0 } }));
    Layout across = layoutOf({ "GG..G", ".....", "..H.." }, true);
    EXPECT_EQ(goalAims(across), (std::vector<GridPosition> { { 0, 0 } }))
        << "the group is (4, 0), (0, 0), (1, 0), whose middle is (0, 0)";
}

TEST(ArenaHomes, AHomeOnAGoalCellCountsBothArrivalsAsToday)
{
    // An outbound agent that steps onto its own home lying on a goal turns there, and the step
    // counts a center arrival and a home arrival.
    ArenaWorld a(layoutOf({ "...", ".*.", "..." }, false));
    TAgent &agent = a.agentAt(0, 1, 0);
    agent.HomeX = 1;
    agent.HomeY = 1;
    a.step(1);
    EXPECT_EQ((GridPosition { agent.CellX, agent.CellY }), (GridPosition { 1, 1 }));
    EXPECT_FALSE(agent.Outbound);
    const StepMeasures measures = a.w.world.stepMeasures();
    EXPECT_EQ(measures.centerArrivals, 1);
    EXPECT_EQ(measures.homeArrivals, 1);
}

TEST(ArenaSetup, AgentsLiveAtHomeIModTheHomesAndWallsStayBare)
{
    Layout layout = layoutOf({ "H.#.G", "..#..", "H...H" }, false);
    layout.homes.push_back(layout.homes[0]); // a home listed twice
    TestWorld t(3);
    t.world.setArena(layout);
    t.parameters.values.cellSize = 5;
    t.parameters.values.agentCount = 9;
    ASSERT_TRUE(t.world.Setup().isOk());
    ASSERT_EQ(t.world.GridCols, 5);
    ASSERT_EQ(t.world.GridRows, 3);
    for (size_t i = 0; i < t.world.Agents.size(); ++i) {
        const GridPosition home = layout.homes[i % layout.homes.size()];
        EXPECT_EQ((GridPosition { t.world.Agents[i].HomeX, t.world.Agents[i].HomeY }), home);
        EXPECT_EQ(t.world.Agents[i].CenterX, 4);
    }
    EXPECT_EQ(t.world.siteTrips().size(), 4u);
    EXPECT_EQ(t.world.cell(2, 0).Mark, 0);
    EXPECT_EQ(t.world.cell(1, 0).Mark, 10);
    EXPECT_TRUE(t.world.cell(4, 0).IsCenter);
    EXPECT_EQ(t.layers.cellImage().pixel(2 * 5 + 2, 2), (RgbImage::pixelOf(Colors::kWall)))
        << "walls are drawn in the wall colour";
}

struct FaultCase {
    const char *name;
    void (*spoil)(Layout &);
    const char *reason;
};

const FaultCase kFaultCases[] = {
    { "too_wide", [](Layout &l) { l.columns = Layout::kMaxSide + 1; }, "outside 1 x 1 to" },
    { "no_home", [](Layout &l) { l.homes.clear(); }, "no home" },
    { "no_goal", [](Layout &l) { l.goals.assign(l.cellCount(), 0); }, "no goal" },
    { "home_on_wall",
        [](Layout &l) {
            l.homes.push_back({ 2, 0 });
        },
        "home (2, 0) lies on a wall" },
    { "home_off_grid",
        [](Layout &l) {
            l.homes.push_back({ 5, 0 });
        },
        "lies off the grid" },
    { "goal_on_wall", [](Layout &l) { l.goals[2] = 1; }, "goal (2, 0) lies on a wall" },
    { "short_walls", [](Layout &l) { l.walls.pop_back(); }, "walls do not cover" },
    { "unnamed_region",
        [](Layout &l) {
            l.regions.assign(l.cellCount(), 0);
            l.regions[1] = 1;
        },
        "belongs to no named region" },
};

class LayoutFault : public testing::TestWithParam<FaultCase> { };

TEST_P(LayoutFault, NamesWhatAWorldCouldNotRun)
{
    Layout layout = layoutOf({ "H.#.G", "..#..", "H...H" }, false);
    ASSERT_EQ(layoutFault(layout), "");
    GetParam().spoil(layout);
    EXPECT_NE(layoutFault(layout).find(GetParam().reason), std::string::npos)
        << layoutFault(layout);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutFault, testing::ValuesIn(kFaultCases),
    [](const auto &test) { return std::string(test.param.name); });

} // namespace
