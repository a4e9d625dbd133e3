// The measures of trail formation: the network measures on hand-made grids, the tree, the agents'
// trips on a scripted world, and, on seeded runs, every measure against a literal computation
// from the world's state after each step.
#include "LiteralNetwork.h"
#include "TestWorld.h"
#include "TrailMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// ---- hand-made grids ----

// A grid drawn in text, row by row: '#' a trail cell, '+' one of a stronger mark, 'S' a site, '2'
// two sites on one cell, 'C' a center cell (the first one is the center's middle), 'X' a site
// inside the center,
// '*' a site on a trail cell, '@' the center's middle on a trail cell; anything else a plain cell.
struct DrawnGrid {
    std::vector<int32_t> marks;
    std::unique_ptr<bool[]> isSite, isCenter;
    TrailGrid grid;

    explicit DrawnGrid(const std::vector<std::string> &picture)
    {
        grid.rows = int32_t(picture.size());
        grid.columns = int32_t(picture[0].size());
        const size_t cells = size_t(grid.rows * grid.columns);
        marks.assign(cells, 5);
        isSite = std::make_unique<bool[]>(cells);
        isCenter = std::make_unique<bool[]>(cells);
        bool centerFound = false;
        for (int32_t row = 0; row < grid.rows; ++row) {
            for (int32_t column = 0; column < grid.columns; ++column) {
                const char c = picture[size_t(row)][size_t(column)];
                const size_t i = size_t(row * grid.columns + column);
                marks[i] = c == '+' ? 90 : c == '#' || c == '*' || c == '@' ? 60 : 5;
                isSite[i] = c == 'S' || c == '2' || c == 'X' || c == '*';
                isCenter[i] = c == 'C' || c == 'X' || c == '@';
                for (int32_t k = 0; k < (c == '2' ? 2 : isSite[i] ? 1 : 0); ++k)
                    grid.sites.push_back({ column, row });
                if (isCenter[i] && !centerFound) {
                    grid.center = { column, row };
                    centerFound = true;
                }
            }
        }
        grid.marks = marks.data();
        grid.isSite = isSite.get();
        grid.isCenter = isCenter.get();
        grid.trailThreshold = 50;
    }
};

// Every measure of the network against the literal computation on the same grid.
void assertLiteralNetwork(const NetworkMeasures &measured, const TrailGrid &grid)
{
    const LiteralNetwork literal = literalNetwork(grid);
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

struct GridCase {
    const char *name;
    std::vector<std::string> picture;
    int32_t components;
    int32_t specks;
    int32_t largest;
    int32_t sitesJoined;
};
void PrintTo(const GridCase &c, std::ostream *os)
{
    *os << c.name;
}

const GridCase kGridCases[] = {
    { "joined_across_the_column_edge",
        { "........", "........", "#C....S#", "........", "........", "........" }, 0, 1, 2, 1 },
    { "joined_across_the_row_edge",
        { "...#....", "...C....", "........", "........", "...S....", "...#...." }, 0, 1, 2, 1 },
    { "joined_diagonally_across_both_edges",
        { "#.......", ".C......", "........", "........", "......S.", ".......#" }, 0, 1, 2, 1 },
    { "site_touching_a_trail_only_diagonally",
        { "........", ".C##....", "....#...", ".....S..", "........", "........" }, 1, 0, 3, 1 },
    { "site_inside_the_center",
        { "........", ".CCC....", ".CXC....", ".CCC....", "......S.", "........" }, 0, 0, 0, 1 },
    { "two_sites_on_one_cell",
        { "........", ".C#2....", "........", "......S.", "........", "........" }, 0, 1, 1, 2 },
    { "separate_groups_one_joined",
        { "##.....S", "........", "...###..", "...#C.S.", "........", "........" }, 1, 1, 4, 1 },
    { "no_trail_at_all", { "S.......", "...C....", "......S.", "........", ".S......", "........" },
        0, 0, 0, 0 },
    { "every_cell_a_trail_cell",
        { "########", "#*######", "###@####", "######*#", "########", "##*#####" }, 1, 0, 48, 3 },
};

class HandMadeGrid : public testing::TestWithParam<GridCase> { };

TEST_P(HandMadeGrid, MeasuresMatchTheDrawingAndTheLiteralComputation)
{
    const GridCase &c = GetParam();
    DrawnGrid drawn(c.picture);
    NetworkMeasurer measurer;
    const NetworkMeasures measured = measurer.measure(drawn.grid);
    EXPECT_EQ(measured.trailComponents, c.components);
    EXPECT_EQ(measured.specks, c.specks);
    EXPECT_EQ(measured.largestTrail, c.largest);
    EXPECT_EQ(measured.sitesJoined, c.sitesJoined);
    assertLiteralNetwork(measured, drawn.grid);
    // The measurer's scratch space from this grid must not leak into the next one.
    EXPECT_EQ(measurer.measure(drawn.grid).trailComponents, c.components);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandMadeGrid, testing::ValuesIn(kGridCases),
    [](const testing::TestParamInfo<GridCase> &row) { return row.param.name; });

// Small grids of random trails, sites and centers, dense enough that runs meet across every
// edge and corner: each against the literal computation. Every other grid keeps the sites and
// the center of the one before and draws new trails, as a running world does, so that what the
// measurer keeps of a layout is used again as well as replaced.
TEST(RandomGrids, MeasuresMatchTheLiteralComputation)
{
    RandomGenerator random([] { return uint64_t(1); });
    random.seed(99);
    NetworkMeasurer measurer;
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<GridPosition> sites; // the center last
    for (int32_t round = 0; round < 300; ++round) {
        if (round % 2 == 0) {
            // Some rows wider than the kernels' vectors, so that runs cross them and their tails.
            columns = round % 6 == 0 ? 60 + random.Random(80) : 5 + random.Random(9);
            rows = 5 + random.Random(9);
            sites.resize(size_t(2 + random.Random(6)));
            for (GridPosition &site : sites)
                site = { random.Random(columns), random.Random(rows) };
        }
        const int32_t density = 10 + random.Random(80); // percent of trail cells
        std::vector<std::string> picture(size_t(rows), std::string(size_t(columns), '.'));
        for (std::string &line : picture) {
            for (char &c : line)
                c = random.Random(100) < density ? '#' : '.';
        }
        for (size_t i = 0; i < sites.size(); ++i) {
            const char c = i + 1 < sites.size() ? 'S' : 'C'; // the center last, so that it stays
            char &cell = picture[size_t(sites[i].row)][size_t(sites[i].column)];
            cell = cell == '#' ? (c == 'S' ? '*' : '@') : c;
        }

        DrawnGrid drawn(picture);
        const NetworkMeasures measured = measurer.measure(drawn.grid);
        SCOPED_TRACE(testing::PrintToString(picture));
        ASSERT_NO_FATAL_FAILURE(assertLiteralNetwork(measured, drawn.grid));
    }
}

// Rows whose cells fill 64-bit words exactly, or one cell short or over, where a run crosses
// from one word to the next or ends on a word's last bit; on grids of one and two rows too,
// where a row is its own neighbour across the top and bottom edges, or both rows' neighbour.
struct WordEdgeCase {
    const char *name;
    int32_t columns;
};
void PrintTo(const WordEdgeCase &c, std::ostream *os)
{
    *os << c.name;
}

const WordEdgeCase kWordEdgeCases[] = {
    { "sixty_three_columns", 63 },
    { "sixty_four_columns", 64 },
    { "sixty_five_columns", 65 },
    { "one_hundred_twenty_seven_columns", 127 },
    { "one_hundred_twenty_eight_columns", 128 },
    { "one_hundred_twenty_nine_columns", 129 },
};

class WordEdgeGrid : public testing::TestWithParam<WordEdgeCase> { };

TEST_P(WordEdgeGrid, MeasuresMatchTheLiteralComputation)
{
    const int32_t columns = GetParam().columns;
    RandomGenerator random([] { return uint64_t(1); });
    random.seed(uint64_t(columns));
    NetworkMeasurer measurer;
    for (const int32_t rows : { 1, 2, 3, 6 }) {
        for (int32_t round = 0; round < 24; ++round) {
            const int32_t density = 10 + random.Random(85); // percent of trail cells
            std::vector<std::string> picture(size_t(rows), std::string(size_t(columns), '.'));
            for (std::string &line : picture) {
                for (char &c : line)
                    c = random.Random(100) < density ? '#' : '.';
                // Runs that end on a word's last column and start on the next word's first.
                if (round % 3 == 0) {
                    for (size_t edge = 63; edge + 1 < line.size(); edge += 64)
                        line[edge] = line[edge + 1] = '#';
                }
                if (round % 3 == 1)
                    line.front() = line.back() = '#';
            }
            for (int32_t site = 0; site < 4; ++site) {
                char &cell = picture[size_t(random.Random(rows))][size_t(random.Random(columns))];
                const bool isCenter = site == 3; // the center last, so that it stays
                cell = cell == '#' ? (isCenter ? '@' : '*') : (isCenter ? 'C' : 'S');
            }

            DrawnGrid drawn(picture);
            const NetworkMeasures measured = measurer.measure(drawn.grid);
            SCOPED_TRACE(testing::PrintToString(picture));
            ASSERT_NO_FATAL_FAILURE(assertLiteralNetwork(measured, drawn.grid));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WordEdgeGrid, testing::ValuesIn(kWordEdgeCases),
    [](const testing::TestParamInfo<WordEdgeCase> &row) { return row.param.name; });

// The network's length and how well it leads, on trails drawn from a site (east) to a center
// block of three cells (the first C its middle).
struct ShapeCase {
    const char *name;
    std::vector<std::string> picture;
    int64_t trailLength;
    int32_t sitesJoined;
    int32_t followable;
    double detour; // NaN when no site outside the center is joined
};
void PrintTo(const ShapeCase &c, std::ostream *os)
{
    *os << c.name;
}

const double kNone = std::numeric_limits<double>::quiet_NaN();
const ShapeCase kShapeCases[] = {
    { "one_cell_trail_is_the_star", { "............", "..CCC####S..", "............" }, 4, 1, 1,
        1.0 },
    { "a_wide_trail_is_as_long_as_a_thin_one",
        { "............", ".....####...", "..CCC####S..", ".....####...", "............" }, 4, 1, 1,
        1.0 },
    // Seven steps round the bend against five straight; the walker follows it.
    { "a_bend_is_a_detour", { "......##....", ".....#..#...", ".....#..#...", "..CCC....S.." }, 6,
        1, 1, 1.4 },
    { "a_stronger_branch_leads_astray",
        { "............", "........+...", "..CCC####S..", "............" }, 4, 1, 0, 1.0 },
    { "a_speck_away_from_the_sites_is_no_length",
        { "............", "..CCC....S..", "............", "......#....." }, 0, 0, 0, kNone },
};

class NetworkShape : public testing::TestWithParam<ShapeCase> { };

TEST_P(NetworkShape, LengthRoutesAndWalker)
{
    const ShapeCase &c = GetParam();
    DrawnGrid drawn(c.picture);
    NetworkMeasurer measurer;
    TrailMeasures m;
    m.network = measurer.measure(drawn.grid);
    EXPECT_EQ(m.network.trailLength, c.trailLength);
    EXPECT_EQ(m.network.sitesJoined, c.sitesJoined);
    EXPECT_EQ(m.network.followable, c.followable);
    if (std::isnan(c.detour))
        EXPECT_TRUE(std::isnan(m.detour()));
    else
        EXPECT_NEAR(m.detour(), c.detour, 1e-4);
    assertLiteralNetwork(m.network, drawn.grid);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetworkShape, testing::ValuesIn(kShapeCases),
    [](const testing::TestParamInfo<ShapeCase> &row) { return row.param.name; });

// The references, as agents aim: never across an edge, each edge the cells between its ends.
struct LayoutCase {
    const char *name;
    std::vector<GridPosition> sites;
    int64_t star;
    int64_t tree;
};
void PrintTo(const LayoutCase &c, std::ostream *os)
{
    *os << c.name;
}

const LayoutCase kLayoutCases[] = {
    // The center block is the 5 x 5 cells around (20, 20).
    { "one_site_star_and_tree_agree", { { 30, 20 } }, 7, 7 },
    { "site_inside_or_beside_the_center_costs_nothing", { { 21, 22 }, { 23, 20 } }, 0, 0 },
    { "a_row_of_sites_is_a_shorter_tree", { { 30, 20 }, { 35, 20 }, { 40, 20 } }, 7 + 12 + 17,
        7 + 4 + 4 },
    { "opposite_corners_are_not_joined_across_the_edges", { { 0, 0 }, { 39, 39 } }, 17 + 16,
        17 + 16 },
    { "two_sites_on_one_cell", { { 30, 25 }, { 30, 25 } }, 14, 7 },
};

class LayoutReferences : public testing::TestWithParam<LayoutCase> { };

TEST_P(LayoutReferences, StarAndTreeLengths)
{
    std::vector<GridPosition> centerCells;
    for (int32_t dy = -2; dy <= 2; ++dy) {
        for (int32_t dx = -2; dx <= 2; ++dx)
            centerCells.push_back({ 20 + dx, 20 + dy });
    }
    const LayoutMeasures lengths = layoutLengths(GetParam().sites, centerCells);
    EXPECT_EQ(lengths.starLength, GetParam().star);
    EXPECT_EQ(lengths.treeLength, GetParam().tree);
    EXPECT_EQ(literalTree(GetParam().sites, centerCells), GetParam().tree);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutReferences, testing::ValuesIn(kLayoutCases),
    [](const testing::TestParamInfo<LayoutCase> &row) { return row.param.name; });

TEST(Directness, PlacesTheTrailBetweenStarAndTree)
{
    TrailMeasures m;
    m.network.layout = { 100, 60, 0 };
    for (const auto &[trail, directness] : std::vector<std::pair<int64_t, double>> {
             { 100, 0.0 }, { 60, 1.0 }, { 90, 0.25 }, { 140, -1.0 }, { 50, 1.25 } }) {
        m.network.trailLength = trail;
        EXPECT_DOUBLE_EQ(m.directness(), directness) << trail;
    }
    m.network.trailLength = 0; // no network
    EXPECT_TRUE(std::isnan(m.directness()));
    EXPECT_EQ(measureText(m, "directness"), "");
    m.network.trailLength = 30;
    m.network.layout = { 60, 60, 0 }; // the star is already the shortest tree
    EXPECT_TRUE(std::isnan(m.directness()));
}

// ---- the agents' trips, on a scripted world ----

TEST(TripMeasures, ArrivalsAtTheCenterAndAtHome)
{
    ScriptedWorld w;
    w.buildEmpty(6, 5); // 67 x 67 cells, the center block around (34, 34); every mark 5
    w.parameters.values.markStrength = 50;
    TAgent &homing = w.addAgent(10, 10); // one step east of home, returning
    homing.CellX = 11;
    homing.Outbound = false;
    TAgent &arriving = w.addAgent(20, 20); // one step west of the center block, outbound
    arriving.CellX = 31;
    arriving.CellY = 34;
    arriving.KnowsCenter = 1;
    arriving.CenterX = arriving.CenterY = 34;
    TAgent &away = w.addAgent(50, 50); // returning, far from home
    away.CellX = 40;
    away.Outbound = false;
    // Every agent walks at random on this weak smell: draw no turn, so each keeps its aim.
    w.random.draws = { 0, 0, 0, 0, 0, 0 };

    ASSERT_TRUE(w.world.DoStep().isOk());
    StepMeasures first = w.world.stepMeasures();
    EXPECT_EQ(first.centerArrivals, 1);
    EXPECT_EQ(first.homeArrivals, 1);
    EXPECT_EQ(first.returning, 2); // the one that reached the center, and the one far away
    // Two returning agents laid 50 each: 5 + 50 is above the threshold of 50.
    EXPECT_EQ(first.trailCells, 2);
    EXPECT_EQ(first.markTotal, 67 * 67 * 5 + 2 * 50);

    // The one at home turns outbound in its next turn: that is no second arrival.
    w.random.draws = { 0, 0, 0, 0, 0, 0 };
    ASSERT_TRUE(w.world.DoStep().isOk());
    const StepMeasures second = w.world.stepMeasures();
    EXPECT_EQ(second.centerArrivals, 0);
    EXPECT_EQ(second.homeArrivals, 0);
    EXPECT_EQ(second.returning, 2);
}

// ---- every measure on seeded runs, against the world's state ----

struct RunCase {
    const char *name;
    int32_t cellSize;
    int32_t agents;
    int32_t evaporationPercent;
    int32_t visibility;
    int32_t selection;
    bool diffuse;
    bool banded; // the passes shared between threads
};
void PrintTo(const RunCase &c, std::ostream *os)
{
    *os << c.name;
}

const RunCase kRunCases[] = {
    { "defaults", 6, 200, 50, 50, 2, false, false },
    { "roulette_without_evaporation", 6, 300, 0, 50, 1, false, false },
    { "diffusion", 4, 300, 10, 20, 2, true, false },
    { "diffusion_to_ones_threshold_zero", 6, 200, 100, 0, 2, true, false },
    { "passes_shared_between_threads", 3, 400, 20, 30, 2, true, true },
};

class SeededRun : public testing::TestWithParam<RunCase> { };

TEST_P(SeededRun, EveryMeasureAgreesWithTheWorldsState)
{
    const RunCase &c = GetParam();
    TestWorld w(7);
    w.parameters.values.cellSize = c.cellSize;
    w.parameters.values.agentCount = c.agents;
    w.parameters.values.evaporationPercent = c.evaporationPercent;
    w.parameters.values.visibilityThreshold = c.visibility;
    w.parameters.values.selectionMode = c.selection;
    w.parameters.values.diffuseOn = c.diffuse;
    if (c.banded)
        w.world.threadedCellCount = 1000;
    ASSERT_TRUE(w.world.Setup().isOk());
    ASSERT_EQ(w.world.passThreads() > 1, c.banded && std::thread::hardware_concurrency() > 1);
    sendAgentsHomeFromAfar(w.world); // trails from the first steps on

    const int32_t alreadyReturning = int32_t(w.world.Agents.size());
    int64_t centerArrivals = 0;
    int64_t homeArrivals = 0;
    NetworkMeasurer measurer;
    for (int32_t step = 0; step < 300; ++step) {
        // Two steps in three tally their marks in their own passes, the third leaves them to be
        // counted when asked: both must agree with the state, also right after a switch.
        w.world.setMarksTallied(step % 3 != 2);
        ASSERT_TRUE(w.world.DoStep(StepPicture::Hidden).isOk());
        const TrailMeasures m = measureWorld(w.world, step % 60 == 59 ? &measurer : nullptr);
        ASSERT_EQ(m.step, step);
        EXPECT_EQ(m.tally.count, w.world.lastMarkedCellCount());
        centerArrivals += m.tally.centerArrivals;
        homeArrivals += m.tally.homeArrivals;
        ASSERT_EQ(m.tally.returning, alreadyReturning + centerArrivals - homeArrivals)
            << "step " << step;

        int64_t trailCells = 0;
        int64_t markTotal = 0;
        for (const int32_t mark : w.world.Cells.Mark) {
            trailCells += mark > c.visibility ? 1 : 0;
            markTotal += mark;
        }
        int32_t returning = 0;
        for (const TAgent &agent : w.world.Agents)
            returning +=
                !agent.Outbound && (agent.CellX != agent.HomeX || agent.CellY != agent.HomeY);
        ASSERT_EQ(m.tally.trailCells, trailCells) << "step " << step;
        ASSERT_EQ(m.tally.markTotal, markTotal) << "step " << step;
        ASSERT_EQ(m.tally.returning, returning) << "step " << step;

        if (step % 60 == 59) {
            SCOPED_TRACE("step " + std::to_string(step));
            assertLiteralNetwork(m.network, trailGridOf(w.world, c.visibility));
            // A trail threshold of its own, apart from the visibility threshold.
            const int32_t trailThreshold = c.visibility + 25;
            const TrailMeasures own = measureWorld(w.world, &measurer, trailThreshold);
            assertLiteralNetwork(own.network, trailGridOf(w.world, trailThreshold));
            ASSERT_EQ(own.tally.trailCells,
                std::count_if(w.world.Cells.Mark.begin(), w.world.Cells.Mark.end(),
                    [&](int32_t mark) { return mark > trailThreshold; }));
        }
    }
    EXPECT_GT(homeArrivals, 0); // the runs do complete trips
}

INSTANTIATE_TEST_SUITE_P(Cases, SeededRun, testing::ValuesIn(kRunCases),
    [](const testing::TestParamInfo<RunCase> &row) { return row.param.name; });

TEST(HomeSites, TheFirstTenAgentsHomesOrTheSiteCellsWithoutAgents)
{
    TestWorld w(3);
    w.parameters.values.agentCount = 23;
    ASSERT_TRUE(w.world.Setup().isOk());
    const std::vector<GridPosition> sites = homeSites(w.world);
    ASSERT_EQ(sites.size(), 10u);
    for (size_t i = 0; i < sites.size(); ++i)
        EXPECT_EQ(sites[i], (GridPosition { w.world.Agents[i].HomeX, w.world.Agents[i].HomeY }));

    // Three agents: the other sites are found as cells.
    w.world.Agents.resize(3);
    const std::vector<GridPosition> fewer = homeSites(w.world);
    EXPECT_TRUE(std::equal(fewer.begin(), fewer.begin() + 3, sites.begin()));
    std::vector<GridPosition> sorted(sites.begin() + 3, sites.end());
    std::vector<GridPosition> found(fewer.begin() + 3, fewer.end());
    const auto byRow = [](GridPosition a, GridPosition b) {
        return std::tie(a.row, a.column) < std::tie(b.row, b.column);
    };
    std::sort(sorted.begin(), sorted.end(), byRow);
    EXPECT_EQ(found, sorted);
}

TEST(MeasuresFile, HeaderAndRowFormat)
{
    EXPECT_EQ(measuresHeader(),
        "step,count,trail_cells,center_arrivals,home_arrivals,returning,mark_total,"
        "trail_components,specks,largest_trail,sites_joined,trail_length,directness,detour,"
        "followable,round_trip_steps,idle_agents\n");
    TrailMeasures m;
    m.step = 41;
    m.tally = {
        12,
        50,
        31,
        2,
        1,
        17,
        3000000000,
    };
    m.network.trailComponents = 4;
    m.network.specks = 6;
    m.network.largestTrail = 20;
    m.network.sitesJoined = 9;
    m.network.trailLength = 80;
    m.network.layout = { 95, 5, 1 }; // (95 - 80) / 90 = 0.16666...
    m.network.detourSum = 4.0;
    m.network.detourSites = 3;
    m.network.followable = 7;
    // No round trip ended: the mean is empty.
    EXPECT_EQ(measuresRow(m), "41,12,31,2,1,17,3000000000,4,6,20,9,80,0.1667,1.3333,7,,0\n");
    EXPECT_DOUBLE_EQ(*measureValue(m, "directness"), 0.1667);
    m.tally.roundTrips = 3;
    m.tally.roundTripSteps = 100;
    m.tally.idleAgents = 7;
    EXPECT_EQ(measuresRow(m), "41,12,31,2,1,17,3000000000,4,6,20,9,80,0.1667,1.3333,7,33.33,7\n");
    EXPECT_EQ(measureValue(m, "round_trip_steps"), 33.33);
    m.network.detourSites = 0;
    m.network.trailLength = 0;
    EXPECT_EQ(measuresRow(m), "41,12,31,2,1,17,3000000000,4,6,20,9,0,,,7,33.33,7\n");
    EXPECT_FALSE(measureValue(m, "count_of_things").has_value());
}

} // namespace
