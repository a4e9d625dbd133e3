#include "TestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// An 8 x 6 arena that does not wrap, drawn in cells of 10 pixels:
//   row 0  . . . . . . . .
//   row 1  . H . . . . . .     H home 0 (agents 0 and 2 live there)
//   row 2  . . . . # . G .     # wall
//   row 3  . . . r . . G .     G goal, r a cell of the region "middle"
//   row 4  . H . . . . . .     H home 1 (agents 1 and 3)
//   row 5  . . . . . . . .
Layout smallArena()
{
    Layout layout;
    layout.name = "small";
    layout.columns = 8;
    layout.rows = 6;
    layout.wraps = false;
    layout.walls.assign(layout.cellCount(), 0);
    layout.walls[layout.indexOf(4, 2)] = 1;
    layout.goals.assign(layout.cellCount(), 0);
    layout.goals[layout.indexOf(6, 2)] = 1;
    layout.goals[layout.indexOf(6, 3)] = 1;
    layout.homes = { { 1, 1 }, { 1, 4 } };
    layout.regions.assign(layout.cellCount(), 0);
    layout.regions[layout.indexOf(3, 3)] = 1;
    layout.regionNames = { "middle" };
    return layout;
}

struct Edit {
    GridPosition cell;
    CellKind kind;
};

struct EditCase {
    const char *name;
    std::vector<Edit> edits; // all but the last must be taken
    bool isTaken; // the last edit
    std::string refusal; // a part of the last edit's message when it is refused
    std::vector<GridPosition> homes; // after the edits
    int32_t wallCount;
    int32_t goalCount;
};
void PrintTo(const EditCase &c, std::ostream *os)
{
    *os << c.name;
}

const EditCase kEditCases[] = {
    { "wall_on_free_cell", { { { 2, 3 }, CellKind::Wall } }, true, "", { { 1, 1 }, { 1, 4 } }, 2,
        2 },
    { "wall_on_home_with_agents", { { { 1, 1 }, CellKind::Wall } }, true, "", { { 1, 4 } }, 2, 2 },
    { "wall_on_goal", { { { 6, 2 }, CellKind::Wall } }, true, "", { { 1, 1 }, { 1, 4 } }, 2, 1 },
    { "wall_on_region_cell", { { { 3, 3 }, CellKind::Wall } }, true, "", { { 1, 1 }, { 1, 4 } }, 2,
        2 },
    { "free_on_last_wall", { { { 4, 2 }, CellKind::Free } }, true, "", { { 1, 1 }, { 1, 4 } }, 0,
        2 },
    { "free_on_home", { { { 1, 4 }, CellKind::Free } }, true, "", { { 1, 1 } }, 1, 2 },
    { "free_on_goal", { { { 6, 3 }, CellKind::Free } }, true, "", { { 1, 1 }, { 1, 4 } }, 1, 1 },
    { "home_appended", { { { 3, 0 }, CellKind::Home } }, true, "", { { 1, 1 }, { 1, 4 }, { 3, 0 } },
        1, 2 },
    { "home_on_wall", { { { 4, 2 }, CellKind::Home } }, true, "", { { 1, 1 }, { 1, 4 }, { 4, 2 } },
        0, 2 },
    { "home_on_goal", { { { 6, 2 }, CellKind::Home } }, true, "", { { 1, 1 }, { 1, 4 }, { 6, 2 } },
        1, 1 },
    { "home_on_home_changes_nothing", { { { 1, 1 }, CellKind::Home } }, true, "",
        { { 1, 1 }, { 1, 4 } }, 1, 2 },
    { "goal_on_home", { { { 1, 4 }, CellKind::Goal } }, true, "", { { 1, 1 } }, 1, 3 },
    { "goal_on_wall", { { { 4, 2 }, CellKind::Goal } }, true, "", { { 1, 1 }, { 1, 4 } }, 0, 3 },
    { "erasing_the_last_home_refused",
        { { { 1, 1 }, CellKind::Free }, { { 1, 4 }, CellKind::Wall } }, false, "the last home",
        { { 1, 4 } }, 1, 2 },
    { "erasing_the_last_goal_refused",
        { { { 6, 2 }, CellKind::Free }, { { 6, 3 }, CellKind::Home } }, false, "the last goal",
        { { 1, 1 }, { 1, 4 } }, 1, 1 },
    { "goal_on_the_last_home_refused",
        { { { 1, 1 }, CellKind::Free }, { { 1, 4 }, CellKind::Goal } }, false, "the last home",
        { { 1, 4 } }, 1, 2 },
};

class CellEdits : public testing::TestWithParam<EditCase> {
protected:
    CellEdits()
    {
        world.parameters.values.cellSize = 10;
        world.parameters.values.agentCount = 4;
        world.parameters.values.agentsKnowCenter = true;
        world.world.setArena(smallArena());
        EXPECT_TRUE(world.world.Setup().isOk());
    }

    int32_t count(const std::vector<uint8_t> &cells) const
    {
        return int32_t(std::count_if(cells.begin(), cells.end(), [](uint8_t c) { return c != 0; }));
    }

    TestWorld world;
};

// What every edit, taken or refused, leaves: a layout that can run, which is the arena that the
// next setup builds, and cells, marks and agents that agree with it.
void expectWorldAgreesWithLayout(World &world)
{
    const Layout &layout = world.layout();
    ASSERT_EQ(layoutFault(layout), "");
    ASSERT_TRUE(world.arena().has_value());
    EXPECT_EQ(world.arena()->homes, layout.homes);
    EXPECT_EQ(world.arena()->walls, layout.walls);
    EXPECT_EQ(world.arena()->goals, layout.goals);
    EXPECT_EQ(world.arena()->regions, layout.regions);
    for (int32_t row = 0; row < layout.rows; ++row) {
        for (int32_t column = 0; column < layout.columns; ++column) {
            const TCell cell = world.cell(column, row);
            const bool isHome =
                std::find(layout.homes.begin(), layout.homes.end(), GridPosition { column, row })
                != layout.homes.end();
            EXPECT_EQ(cell.IsSite, isHome) << column << ", " << row;
            EXPECT_EQ(cell.IsCenter, layout.isGoal(column, row)) << column << ", " << row;
            if (layout.isWall(column, row))
                EXPECT_EQ(cell.Mark, 0) << column << ", " << row;
            else
                EXPECT_GE(cell.Mark, 1) << column << ", " << row;
        }
    }
    const std::vector<GridPosition> aims = goalAims(layout);
    for (size_t i = 0; i < world.Agents.size(); ++i) {
        const TAgent &agent = world.Agents[i];
        EXPECT_FALSE(layout.isWall(agent.CellX, agent.CellY)) << "agent " << i;
        const GridPosition home = layout.homes[i % layout.homes.size()];
        EXPECT_EQ((GridPosition { agent.HomeX, agent.HomeY }), home) << "agent " << i;
        const GridPosition aim = aims[i % layout.homes.size()];
        EXPECT_EQ((GridPosition { agent.CenterX, agent.CenterY }), aim) << "agent " << i;
        EXPECT_EQ(agent.PixelX, agent.CellX * world.CellSize + world.HalfCell);
    }
    EXPECT_EQ(world.siteTrips().size(), layout.homes.size());
}

Rgb shownColor(const TestWorld &world, GridPosition cell)
{
    const TCell shown = world.world.cell(cell.column, cell.row);
    return RgbImage::colorOf(world.layers.cellImage().pixel(shown.PositionX(), shown.PositionY()));
}

} // namespace

TEST_P(CellEdits, KeepTheWorldRunnableAndInStep)
{
    const EditCase &c = GetParam();
    World &w = world.world;
    for (size_t i = 0; i + 1 < c.edits.size(); ++i)
        ASSERT_TRUE(w.setCellKindAt(c.edits[i].cell, c.edits[i].kind).isOk());
    const Layout before = w.layout();
    const Edit last = c.edits.back();
    const Outcome edited = w.setCellKindAt(last.cell, last.kind);

    EXPECT_EQ(edited.isOk(), c.isTaken) << edited.message();
    if (!c.isTaken) {
        EXPECT_NE(edited.message().find(c.refusal), std::string::npos) << edited.message();
        EXPECT_EQ(w.layout().walls, before.walls);
        EXPECT_EQ(w.layout().goals, before.goals);
        EXPECT_EQ(w.layout().regions, before.regions);
    } else {
        const Layout &layout = w.layout();
        EXPECT_EQ(layout.isWall(last.cell.column, last.cell.row), last.kind == CellKind::Wall);
        EXPECT_EQ(layout.isGoal(last.cell.column, last.cell.row), last.kind == CellKind::Goal);
        const Rgb expected = last.kind == CellKind::Wall ? Colors::kWall
            : last.kind == CellKind::Home                ? Colors::kRed
            : last.kind == CellKind::Goal                ? Colors::kGreen
                                                         : Colors::kWhite;
        EXPECT_EQ(shownColor(world, last.cell), expected);
    }
    EXPECT_EQ(w.layout().homes, c.homes);
    EXPECT_EQ(count(w.layout().walls), c.wallCount);
    // No wall left: the steps take the path without walls again.
    EXPECT_EQ(w.layout().walls.empty(), c.wallCount == 0);
    EXPECT_EQ(count(w.layout().goals), c.goalCount);
    expectWorldAgreesWithLayout(w);
    EXPECT_EQ(w.layout().name, "small");

    // The next setup builds the world as drawn.
    const Layout drawn = w.layout();
    ASSERT_TRUE(w.Setup().isOk());
    EXPECT_EQ(w.layout().homes, drawn.homes);
    EXPECT_EQ(w.layout().walls, drawn.walls);
    EXPECT_EQ(w.layout().goals, drawn.goals);
    expectWorldAgreesWithLayout(w);
}

INSTANTIATE_TEST_SUITE_P(Table, CellEdits, testing::ValuesIn(kEditCases),
    [](const testing::TestParamInfo<EditCase> &row) { return row.param.name; });

TEST_F(CellEdits, AgentsOnANewWallGoToTheNearestFreeCell)
{
    World &w = world.world;
    // Agents 0 and 2 stand on their home (1, 1); around it only (2, 2) stays free.
    for (const GridPosition cell : std::vector<GridPosition> {
             { 0, 0 }, { 1, 0 }, { 2, 0 }, { 0, 1 }, { 2, 1 }, { 0, 2 }, { 1, 2 } })
        ASSERT_TRUE(w.setCellKindAt(cell, CellKind::Wall).isOk());
    w.Agents[1].CellX = 5; // and agent 1 on a free cell beside the old wall (4, 2)
    w.Agents[1].CellY = 1;
    ASSERT_TRUE(w.setCellKindAt({ 1, 1 }, CellKind::Wall).isOk());
    ASSERT_TRUE(w.setCellKindAt({ 5, 1 }, CellKind::Wall).isOk());
    EXPECT_EQ((GridPosition { w.Agents[0].CellX, w.Agents[0].CellY }), (GridPosition { 2, 2 }));
    EXPECT_EQ((GridPosition { w.Agents[2].CellX, w.Agents[2].CellY }), (GridPosition { 2, 2 }));
    // (4, 0) is the first free cell in reading order of those one step from (5, 1).
    EXPECT_EQ((GridPosition { w.Agents[1].CellX, w.Agents[1].CellY }), (GridPosition { 4, 0 }));
    expectWorldAgreesWithLayout(w);
}

TEST_F(CellEdits, PixelsRoundAsMousePaintingDoes)
{
    World &w = world.world;
    // Cells of 10 pixels: x = 15 lies at 1.5 cells, which rounds to the even 2; y = 14 to 1.
    ASSERT_TRUE(w.setCellKind(15, 14, CellKind::Wall).isOk());
    EXPECT_TRUE(w.layout().isWall(2, 1));
    // Past the last column (x = 75 rounds to 8 of 8) and above the first row: nothing changes.
    const Layout before = w.layout();
    EXPECT_TRUE(w.setCellKind(75, 20, CellKind::Wall).isOk());
    EXPECT_TRUE(w.setCellKind(20, -6, CellKind::Wall).isOk());
    EXPECT_EQ(w.layout().walls, before.walls);
}

TEST(CellEditsOnTheDefaultWorld, MakeItAnArenaThatRunsAroundTheNewWall)
{
    TestWorld world(3);
    world.parameters.values.agentCount = 300;
    World &w = world.world;
    ASSERT_TRUE(w.Setup().isOk());
    ASSERT_FALSE(w.arena().has_value());
    for (int step = 0; step < 100; ++step)
        ASSERT_TRUE(w.DoStep().isOk());

    // A wall across the grid but for one gap, drawn a cell a step while the agents walk.
    for (int32_t row = 0; row < w.GridRows - 1; ++row) {
        ASSERT_TRUE(w.setCellKindAt({ 20, row }, CellKind::Wall).isOk()) << row;
        ASSERT_TRUE(w.DoStep().isOk());
    }
    ASSERT_TRUE(w.arena().has_value());
    EXPECT_EQ(w.arena()->name, "");
    expectWorldAgreesWithLayout(w);
    for (int step = 0; step < 200; ++step) {
        ASSERT_TRUE(w.DoStep().isOk());
        for (const TAgent &agent : w.Agents)
            ASSERT_FALSE(w.layout().isWall(agent.CellX, agent.CellY)) << "step " << step;
    }
    // The next setup builds the drawn arena on its own grid, whatever the seed draws.
    const Layout drawn = w.layout();
    ASSERT_TRUE(w.Setup().isOk());
    EXPECT_EQ(w.layout().homes, drawn.homes);
    EXPECT_EQ(w.layout().walls, drawn.walls);
    EXPECT_EQ(w.GridCols, drawn.columns);
}
