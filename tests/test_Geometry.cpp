/*
 * Checks how World::Setup lays out a world on a 404 by 300 panel: column and row counts and cell
 * centres per cell size, the five-by-five center block, one-step wrapping of coordinates, and
 * where the ten sites fall and how they are painted. The site tests draw from a RandomGenerator
 * seeded the same way and compare its cells with the world's IsSite cells. With the reseed count
 * from TestWorld, they fix the order in which Setup draws and reseeds. ScriptedWorld hands out
 * listed draws, so sites can be placed by hand.
 */
#include "Pixels.h"
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <utility>

namespace {

// A world whose panel is not square, so that a mix-up of columns and rows shows.
// Its generator starts as at every program start; the clock gives the reading passed in.
struct WidePanelWorld {
    // The generator's clock returns clockReading, so two worlds can differ in the clock alone.
    // Members are built in declaration order, so parameters, layers, chart and random exist before
    // world takes them.
    explicit WidePanelWorld(uint64_t clockReading = 3)
        : random([clockReading] { return clockReading; })
    {
    }
    FixedParameters parameters;
    PictureLayers layers { 404, 300 };
    ChartState chart;
    RandomGenerator random;
    World world { PanelSize { 404, 300 }, parameters, layers, chart, random };
};

struct GeometryCase {
    const char *name;
    int32_t cellSize;
    int32_t halfCell;
    int32_t gridCols; // of the 404-pixel width
    int32_t gridRows; // of the 300-pixel height
};
// Each count is the panel's side over the cell size, rounded half to even, and halfCell is the
// cell size over 2, rounded the same way. Size 8 gives 404 / 8 = 50.5 -> 50 and 300 / 8 = 37.5 ->
// 38, size 5 gives a half cell of 2.5 -> 2, and size 3 gives 404 / 3 = 134.67 -> 135.
const GeometryCase kGeometryCases[] = {
    { "size_1", 1, 0, 404, 300 },
    { "size_2", 2, 1, 202, 150 },
    { "size_3_rounds_up", 3, 2, 135, 100 },
    { "size_4", 4, 2, 101, 75 },
    { "size_5_half_to_even", 5, 2, 81, 60 },
    { "size_6", 6, 3, 67, 50 },
    { "size_7", 7, 4, 58, 43 },
    { "size_8_half_to_even", 8, 4, 50, 38 },
    { "size_9_half_to_even", 9, 4, 45, 33 },
    { "size_10", 10, 5, 40, 30 },
};
void PrintTo(const GeometryCase &c, std::ostream *os)
{
    *os << c.name;
}
class GridGeometry : public testing::TestWithParam<GeometryCase> { };

TEST_P(GridGeometry, FollowsFromCellSizeAndPanel)
{
    const GeometryCase &c = GetParam();
    WidePanelWorld w;
    w.parameters.values.cellSize = c.cellSize;
    w.parameters.values.agentCount = 0;
    ASSERT_TRUE(w.world.Setup().isOk());

    EXPECT_EQ(w.world.CellSize, c.cellSize);
    EXPECT_EQ(w.world.HalfCell, c.halfCell);
    EXPECT_EQ(w.world.GridCols, c.gridCols);
    EXPECT_EQ(w.world.GridRows, c.gridRows);
    ASSERT_EQ(w.world.Cells.size(), size_t(c.gridCols) * size_t(c.gridRows));
    for (int32_t row = 0; row < c.gridRows; ++row) {
        for (int32_t column = 0; column < c.gridCols; ++column) {
            const TCell &cell = w.world.cell(column, row);
            // A cell's position is its pixel centre: at size 6, column 2 sits at 2 * 6 + 3 = 15.
            ASSERT_EQ(cell.PositionX(), column * c.cellSize + c.halfCell) << column << "," << row;
            ASSERT_EQ(cell.PositionY(), row * c.cellSize + c.halfCell) << column << "," << row;
            ASSERT_EQ(cell.Size(), c.halfCell);
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, GridGeometry, testing::ValuesIn(kGeometryCases),
    [](const testing::TestParamInfo<GeometryCase> &row) { return row.param.name; });

struct CenterCase {
    const char *name;
    int32_t cellSize;
    int32_t centerColumn; // Round(GridCols / 2) on the 404-pixel width
    int32_t centerRow; // Round(GridRows / 2) on the 300-pixel height
};
// At size 6, 67 / 2 = 33.5 goes to the even 34 and 50 / 2 = 25; at size 9, 45 / 2 = 22.5 gives 22
// and 33 / 2 = 16.5 gives 16.
const CenterCase kCenterCases[] = {
    { "size_6_odd_columns", 6, 34, 25 },
    { "size_8_even_columns", 8, 25, 19 },
    { "size_3", 3, 68, 50 },
    { "size_9_half_to_even", 9, 22, 16 },
    { "size_1", 1, 202, 150 },
};
void PrintTo(const CenterCase &c, std::ostream *os)
{
    *os << c.name;
}
class CenterBlock : public testing::TestWithParam<CenterCase> { };

TEST_P(CenterBlock, IsTheFiveByFiveBlockAroundTheMiddleCell)
{
    const CenterCase &c = GetParam();
    WidePanelWorld w;
    w.parameters.values.cellSize = c.cellSize;
    w.parameters.values.agentCount = 0;
    ASSERT_TRUE(w.world.Setup().isOk());

    for (int32_t row = 0; row < w.world.GridRows; ++row) {
        for (int32_t column = 0; column < w.world.GridCols; ++column) {
            const bool inside =
                std::abs(column - c.centerColumn) <= 2 && std::abs(row - c.centerRow) <= 2;
            ASSERT_EQ(w.world.cell(column, row).IsCenter, inside) << column << "," << row;
            // Setup gives every cell, inside the block or not, the starting mark 10.
            ASSERT_EQ(w.world.cell(column, row).Mark, 10) << column << "," << row;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, CenterBlock, testing::ValuesIn(kCenterCases),
    [](const testing::TestParamInfo<CenterCase> &row) { return row.param.name; });

struct WrapCase {
    const char *name;
    int32_t column, row;
    int32_t wrappedColumn, wrappedRow;
};
// On 67 columns and 50 rows.
const WrapCase kWrapCases[] = {
    { "left_of_first_column", -1, 10, 66, 10 },
    { "right_of_last_column", 67, 10, 0, 10 },
    { "above_first_row", 10, -1, 10, 49 },
    { "below_last_row", 10, 50, 10, 0 },
    { "first_cell_stays", 0, 0, 0, 0 },
    { "last_cell_stays", 66, 49, 66, 49 },
    { "corner_up_left", -1, -1, 66, 49 },
    { "corner_down_right", 67, 50, 0, 0 },
    { "shifted_once_only_left", -68, 5, -1, 5 },
    { "shifted_once_only_below", 5, 100, 5, 50 },
};
void PrintTo(const WrapCase &c, std::ostream *os)
{
    *os << c.name;
}
class WrapCoords : public testing::TestWithParam<WrapCase> { };

// The cases encode a fold by one grid size only: -1 becomes 66 and 50 becomes 0, but -68 gains 67
// once to -1 and 100 loses 50 once to 50, both still off the grid.
TEST_P(WrapCoords, FoldsOneCellOffTheGridOntoTheOppositeEdge)
{
    const WrapCase &c = GetParam();
    WidePanelWorld w;
    // cellSize stays at its default, which on this panel gives the 67 by 50 grid the cases assume.
    w.parameters.values.agentCount = 0;
    ASSERT_TRUE(w.world.Setup().isOk());
    int32_t column = c.column;
    int32_t row = c.row;
    w.world.WrapCoords(column, row);
    EXPECT_EQ(column, c.wrappedColumn);
    EXPECT_EQ(row, c.wrappedRow);
}
INSTANTIATE_TEST_SUITE_P(Cases, WrapCoords, testing::ValuesIn(kWrapCases),
    [](const testing::TestParamInfo<WrapCase> &row) { return row.param.name; });

using CellSet = std::set<std::pair<int32_t, int32_t>>;

// The set keeps one entry per cell, so two sites drawn onto one cell count once, as in the
// scripted test below.
CellSet siteCells(const World &world)
{
    CellSet sites;
    for (int32_t row = 0; row < world.GridRows; ++row) {
        for (int32_t column = 0; column < world.GridCols; ++column) {
            if (world.cell(column, row).IsSite)
                sites.insert({ column, row });
        }
    }
    return sites;
}

// The ten sites as the first twenty draws give them: column, row, column, row, ...
CellSet drawnSites(RandomGenerator &random, int32_t columns, int32_t rows)
{
    CellSet sites;
    for (int k = 0; k < World::SiteCount; ++k) {
        // The column goes into its own variable before the row is drawn, so each site takes a
        // column draw and then a row draw.
        const int32_t column = random.Random(columns);
        sites.insert({ column, random.Random(rows) });
    }
    return sites;
}

TEST(Setup, DrawsTheSitesBeforeReseedingAndPaintsThemRed)
{
    TestWorld t(77);
    ASSERT_TRUE(t.world.Setup().isOk());

    // Seeded with 77 directly, the reference yields the draws the world makes before its first
    // reseed; 67 by 67 is TestWorld's grid at the default cell size.
    RandomGenerator reference([] { return uint64_t(0); });
    reference.seed(77);
    const CellSet expectedSites = drawnSites(reference, 67, 67);
    EXPECT_EQ(siteCells(t.world), expectedSites);
    // Reseeded in InitField and once more when the agents are placed.
    EXPECT_EQ(t.reseeds, 2u);

    const RgbImage &image = t.layers.cellImage();
    for (int32_t row = 0; row < t.world.GridRows; ++row) {
        for (int32_t column = 0; column < t.world.GridCols; ++column) {
            const TCell &cell = t.world.cell(column, row);
            ASSERT_EQ(cell.Mark, 10);
            ASSERT_EQ(cell.DrawnMark, 10);
            ASSERT_EQ(cell.GrayValue, 245);
            ASSERT_EQ(cell.State(), 0);
            ASSERT_EQ(cell.FillColor(), 0);
            // Sites are painted red; every other cell shows its gray value 245 for mark 10.
            const Pixel expected = cell.IsSite ? rgb(255, 0, 0) : rgb(245, 245, 245);
            ASSERT_EQ(image.pixel(cell.PositionX(), cell.PositionY()), expected)
                << column << "," << row;
        }
    }
}

TEST(Setup, FirstWorldAfterEveryProgramStartHasTheSameSites)
{
    // The clock differs between the two starts; the sites are drawn before it is read.
    WidePanelWorld first(1);
    WidePanelWorld second(999);
    ASSERT_TRUE(first.world.Setup().isOk());
    ASSERT_TRUE(second.world.Setup().isOk());
    EXPECT_EQ(siteCells(first.world), siteCells(second.world));
}

TEST(Setup, LaterWorldDrawsItsSitesFromTheStateThePreviousWorldLeft)
{
    TestWorld t(5);
    t.parameters.values.agentCount = 0;
    ASSERT_TRUE(t.world.Setup().isOk());
    t.world.Teardown();
    ASSERT_TRUE(t.world.Setup().isOk());

    // The first world reseeded with 6 and then with 7; without agents nothing drew after that.
    RandomGenerator reference([] { return uint64_t(0); });
    reference.seed(7);
    EXPECT_EQ(siteCells(t.world), drawnSites(reference, 67, 67));
}

TEST(Setup, TwoSitesOnOneCellMakeOneRedCellThatHomesBothSitesAgents)
{
    ScriptedWorld s;
    s.parameters.values.agentCount = 12;
    // Sites 0 and 1 on the same cell, site 2 in the middle of the center block.
    s.random.draws = { 10, 12, 10, 12, 34, 34, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7 };
    ASSERT_TRUE(s.world.Setup().isOk());

    // Twenty draws give ten sites, column then row, with (10, 12) drawn twice, so nine cells are
    // sites. Agents 0, 1, 10 and 11 all start on (10, 12), the cell of sites 0 and 1, so agent k
    // starts at site k mod 10.
    EXPECT_EQ(siteCells(s.world).size(), 9u);
    for (const size_t agent : { 0u, 1u, 10u, 11u }) {
        EXPECT_EQ(s.world.Agents[agent].CellX, 10) << agent;
        EXPECT_EQ(s.world.Agents[agent].CellY, 12) << agent;
    }
    const TCell &centerSite = s.world.cell(34, 34);
    EXPECT_TRUE(centerSite.IsSite);
    EXPECT_TRUE(centerSite.IsCenter);

    // The first step takes the center's marks from 10 to 5 and repaints the block: the site in
    // it stays red, the rest turns green.
    ASSERT_TRUE(s.world.DoStep().isOk());
    const RgbImage &image = s.layers.cellImage();
    EXPECT_EQ(image.pixel(centerSite.PositionX(), centerSite.PositionY()), rgb(255, 0, 0));
    const TCell &centerCell = s.world.cell(33, 34);
    // (33, 34) lies in the center block but is not a site, so it takes the block's green.
    EXPECT_EQ(image.pixel(centerCell.PositionX(), centerCell.PositionY()), rgb(0, 128, 0));
}

} // namespace
