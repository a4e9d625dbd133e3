// Steps whose picture is hidden leave the agent layer alone and, where cell squares do not
// overlap, leave the cell layer's pixels to the next shown step. Nothing may show that the
// pictures were skipped: the first shown step must leave both layers and the cells' drawing state
// exactly as a run of shown steps would, also when the mouse has wiped cells or the visibility
// threshold changed in between. A world whose pictures nobody sees keeps no drawing state at all,
// and must still simulate exactly as one that draws.
#include "StateDifference.h"
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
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
            // Halfway, the visibility threshold changes: the cells drawn before keep the grey
            // of the threshold they were drawn at.
            if (step == 3) {
                for (TestWorld *t : { &deferred, &shown }) {
                    int32_t &threshold = t->parameters.values.visibilityThreshold;
                    threshold = 270 - threshold; // 20 and 250 in turns
                }
            }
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
        const CellGrid &a = deferred.world.Cells;
        const CellGrid &b = shown.world.Cells;
        EXPECT_EQ(firstDifference(a.DrawnMark, b.DrawnMark, shown.world.GridCols), "");
        EXPECT_EQ(firstDifference(a.GrayValue, b.GrayValue, shown.world.GridCols), "");
    }
    EXPECT_NE(firstPixelDifference(before, shown.layers.cellImage()), "") << "trails were drawn";
}
INSTANTIATE_TEST_SUITE_P(Sizes, PictureDeferral,
    testing::Combine(testing::Range(1, 11), testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<int32_t, bool>> &row) {
        return "size_" + std::to_string(std::get<0>(row.param))
            + (std::get<1>(row.param) ? "_mouse_wipes" : "");
    });

struct UnseenCase {
    const char *name;
    int32_t cellSize;
    bool diffuseOn;
    int32_t selectionMode;
};
const UnseenCase kUnseenCases[] = {
    { "default_size", 6, false, 2 },
    { "one_pixel_cells_diffusing", 1, true, 2 },
    { "overlapping_squares_roulette_wheel", 3, false, 1 },
};
void PrintTo(const UnseenCase &c, std::ostream *os)
{
    *os << c.name;
}
class UnseenPictures : public testing::TestWithParam<UnseenCase> { };

TEST_P(UnseenPictures, LeaveTheSimulationOfAWorldDrawnEveryStep)
{
    const UnseenCase &c = GetParam();
    TestWorld unseen(5);
    TestWorld drawn(5);
    unseen.world.setPictures(Pictures::NeverSeen);
    for (TestWorld *t : { &unseen, &drawn }) {
        t->parameters.values.diffuseOn = c.diffuseOn;
        t->parameters.values.selectionMode = c.selectionMode;
        setUpReturningAgents(*t, c.cellSize);
    }
    EXPECT_FALSE(unseen.layers.exist()) << "no layers for pictures that nobody sees";

    for (int32_t step = 0; step < 40; ++step) {
        ASSERT_TRUE(unseen.world.DoStep().isOk());
        ASSERT_TRUE(drawn.world.DoStep().isOk());
        ASSERT_EQ(unseen.world.lastMarkedCellCount(), drawn.world.lastMarkedCellCount())
            << "step " << step;
        if (step % 10 == 5) {
            // The mouse paints one cell where the agents walk and wipes another.
            for (TestWorld *t : { &unseen, &drawn }) {
                const TAgent &agent = t->world.Agents[size_t(step)];
                t->world.LeftDown = true;
                t->world.PaintCell(agent.PixelX, agent.PixelY);
                t->world.LeftDown = false;
                wipeWithTheMouse(t->world, agentCells(t->world));
            }
        }
    }
    const int32_t columns = drawn.world.GridCols;
    EXPECT_EQ(firstDifference(unseen.world.Cells.Mark, drawn.world.Cells.Mark, columns), "");
    EXPECT_EQ(firstDifference(unseen.world.Cells.State, drawn.world.Cells.State, columns), "");
    EXPECT_EQ(firstAgentDifference(unseen.world, drawn.world), "");
    for (size_t i = 0; i < drawn.world.Agents.size(); ++i) {
        const ShareList a = unseen.world.viewShares(i);
        const ShareList b = drawn.world.viewShares(i);
        ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "agent " << i;
    }
    const auto &unseenChart = unseen.chart.items();
    const auto &drawnChart = drawn.chart.items();
    ASSERT_EQ(unseenChart.size(), drawnChart.size());
    for (size_t i = 0; i < drawnChart.size(); ++i)
        EXPECT_EQ(unseenChart[i].y2, drawnChart[i].y2) << "chart item " << i;
}
INSTANTIATE_TEST_SUITE_P(Cases, UnseenPictures, testing::ValuesIn(kUnseenCases),
    [](const testing::TestParamInfo<UnseenCase> &row) { return row.param.name; });

} // namespace
