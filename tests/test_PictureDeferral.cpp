// Steps whose picture is hidden leave the agent layer alone and, where cell squares do not
// overlap, leave the cell layer's pixels to the next shown step. Nothing may show that the
// pictures were skipped: the first shown step must leave both layers exactly as a run of shown
// steps would, also when the mouse has wiped cells in between.
#include "StateDifference.h"
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

void setUpReturningAgents(TestWorld &t, int32_t cellSize)
{
    t.parameters.values.cellSize = cellSize;
    t.parameters.values.agentCount = 60;
    t.parameters.values.markStrength = 100;
    t.parameters.values.evaporationPercent = 10;
    t.parameters.values.visibilityThreshold = 20;
    ASSERT_TRUE(t.world.Setup().isOk());
    sendAgentsHomeFromAfar(t.world);
}

using Cells = std::vector<GridPosition>;

Cells agentCells(const World &world)
{
    Cells cells;
    for (const TAgent &agent : world.Agents)
        cells.push_back({ agent.CellX, agent.CellY });
    return cells;
}

void wipeWithTheMouse(World &world, const Cells &cells)
{
    world.RightDown = true;
    for (const GridPosition cell : cells)
        world.PaintCell(cell.column * world.CellSize, cell.row * world.CellSize);
    world.RightDown = false;
}

class PictureDeferral : public testing::TestWithParam<std::tuple<int32_t, bool>> { };

TEST_P(PictureDeferral, HiddenStepsThenAShownOneLeaveThePictureOfShownSteps)
{
    const auto [cellSize, mouseWipes] = GetParam();
    const PanelSize panel { 404, 200 }; // not square, so that a column taken for a row shows
    TestWorld deferred(9, panel);
    TestWorld shown(9, panel);
    setUpReturningAgents(deferred, cellSize);
    setUpReturningAgents(shown, cellSize);
    for (int32_t step = 0; step < 8; ++step) {
        ASSERT_TRUE(deferred.world.DoStep().isOk());
        ASSERT_TRUE(shown.world.DoStep().isOk());
    }
    const RgbImage before = shown.layers.cellImage();

    // Two rounds of hidden steps: one ended by a shown step, one by drawing the waiting cells.
    std::vector<Cells> history;
    for (const bool endWithShownStep : { true, false }) {
        SCOPED_TRACE(
            endWithShownStep ? "ended by a shown step" : "ended by drawing the waiting cells");
        for (int32_t step = 0; step < 6; ++step) {
            history.push_back(agentCells(shown.world));
            ASSERT_TRUE(deferred.world.DoStep(StepPicture::Hidden).isOk());
            ASSERT_TRUE(shown.world.DoStep().isOk());
            // Wipe the cells left two steps ago, marked since and waiting to be painted, and those
            // the agents stand on.
            if (mouseWipes && step >= 2) {
                for (TestWorld *t : { &deferred, &shown }) {
                    wipeWithTheMouse(t->world, history[history.size() - 3]);
                    wipeWithTheMouse(t->world, agentCells(t->world));
                }
            }
        }
        if (endWithShownStep) {
            ASSERT_TRUE(deferred.world.DoStep().isOk());
            ASSERT_TRUE(shown.world.DoStep().isOk());
            EXPECT_EQ(
                firstPixelDifference(deferred.layers.agentImage(), shown.layers.agentImage()), "");
        } else {
            deferred.world.drawPendingCells();
        }
        ASSERT_EQ(firstAgentDifference(deferred.world, shown.world), "");
        EXPECT_EQ(firstPixelDifference(deferred.layers.cellImage(), shown.layers.cellImage()), "");
    }
    EXPECT_NE(firstPixelDifference(before, shown.layers.cellImage()), "") << "trails were drawn";
}
INSTANTIATE_TEST_SUITE_P(Sizes, PictureDeferral,
    testing::Combine(testing::Range(1, 11), testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<int32_t, bool>> &row) {
        return "size_" + std::to_string(std::get<0>(row.param))
            + (std::get<1>(row.param) ? "_mouse_wipes" : "");
    });

} // namespace
