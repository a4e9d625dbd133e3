#pragma once

#include "StepMeasures.h"
#include "World.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A group of trail cells smaller than this is a speck rather than a trail: one or two cells are
// what a single step or two of one agent leave, or a diffusion's stray cell.
constexpr int32_t kSmallestTrail = 3;

// How far a walker that follows the marks may go, in multiples of its site's direct distance to
// the center, before it counts as lost: three times leaves room for a trail that bends.
constexpr int64_t kFollowStepsPerDirectStep = 3;

// What depends only on where the sites and the center are, worked out once per layout. Lengths
// are in cells of a one-cell trail, each an agent step (a diagonal one too), measured as the
// agents aim: by plain column and row differences, never across the edges. In an arena the sites
// are its homes, the center is its goal cells, all of them, and where the arena has walls the
// distances are those of the shortest routes around them (see layoutRoutes).
struct LayoutMeasures {
    // The direct way system: each site joined to the center by its own straight trail, the
    // cells between the site and the nearest center cell.
    int64_t starLength = 0;
    // The minimal detour system: the minimum spanning tree of the sites and the center block,
    // each edge the cells between its two ends (site and center cells cost nothing). The goal
    // cells of an arena are one node of the tree, whatever their groups: a home needs to reach
    // some goal, and a tree that also joined the goal groups to each other would be longer than
    // the network any agent needs.
    int64_t treeLength = 0;
    // Sites joined to the center by site and center cells alone, before any trail.
    int32_t sitesJoinedAtSetup = 0;
};

// The shape of the trail network: its connected groups of trail cells, which home sites it joins
// to the center, its length and how well it leads. Cells are joined to their eight neighbours on
// the wrapping grid, as the agents move; a trail cell's mark exceeds the grid's trail threshold.
// In an arena the grid wraps only if the arena does, and two cells that touch only at a corner
// where two walls meet are not joined, as no agent passes there; walls hold no mark and are never
// trail. A home is joined when it is joined to any goal cell.
struct NetworkMeasures {
    int32_t trailComponents = 0; // groups of kSmallestTrail or more cells
    int32_t specks = 0; // smaller groups
    int32_t largestTrail = 0; // cells in the largest group, 0 without trail cells
    // Of the ten home sites, those whose cell lies in one connected group with the center, the
    // group made of trail cells, site cells and center cells.
    int32_t sitesJoined = 0;
    // Cells of the skeleton of the groups that touch a site or a center cell (see
    // NetworkMeasurer::measure).
    int64_t trailLength = 0;
    // Over the joined sites outside the center: the sum of their route / direct distance ratios
    // and how many there are.
    double detourSum = 0;
    int32_t detourSites = 0;
    // Sites from which the walker that follows the marks reaches the center.
    int32_t followable = 0;
    LayoutMeasures layout;
};

// What is counted in one named region of an arena.
struct RegionMeasures {
    std::string name;
    int64_t trailCells = 0; // its cells whose mark exceeds the trail threshold
    int64_t agents = 0; // agents standing on its cells
};

// Every measure of a world after a step, as the measures file has them.
struct TrailMeasures {
    int64_t step = 0; // as the counts file numbers it: 0 for the first step after a setup
    StepMeasures tally;
    NetworkMeasures network;
    std::vector<RegionMeasures> regions; // the layout's regions in order; none without

    // (star - trail) / (star - tree), rounded to 4 decimals as written; NaN (an empty field)
    // without a network (trail length 0) or when the star is already the shortest tree.
    double directness() const;
    // The mean route over direct distance of the joined sites, rounded to 4 decimals as written;
    // NaN (an empty field) when no site outside the center is joined.
    double detour() const;
};

// A grid to measure, as plain arrays row by row: what the network measures read of a world.
struct TrailGrid {
    int32_t columns = 0;
    int32_t rows = 0;
    const int32_t *marks = nullptr;
    const bool *isSite = nullptr;
    const bool *isCenter = nullptr;
    int32_t trailThreshold = 0; // a trail cell's mark exceeds it
    std::vector<GridPosition> sites; // the ten home sites, or fewer (see homeSites)
    GridPosition center; // the middle cell of the center block
    // An arena's layout, whose homes are the sites and whose goal cells are the center; none for
    // the default world, whose center block lies around `center`.
    const Layout *arena = nullptr;
};

// The ten home sites of a world in the order they were drawn: agent i lives on site i mod 10, so
// the first ten agents' homes are the sites. In a world of fewer than ten agents, the site cells
// where none of them lives follow, in row order, once each: two sites on one such cell are then
// one. An arena's sites are its homes, in the layout's order, duplicates kept.
std::vector<GridPosition> homeSites(const World &world);
// The world's layout measures: its star, its tree and its sites joined at setup.
LayoutMeasures layoutMeasuresOf(const World &world);
// The world's grid for the network measures, with the given trail threshold.
TrailGrid trailGridOf(const World &world, int32_t trailThreshold);

// Measures networks, keeping its scratch space from one grid to the next so that measuring every
// step allocates nothing once the first has run.
class NetworkMeasurer {
public:
    // One pass over the grid finds the rows' runs of trail cells; runs that touch (across the
    // edges too) are joined in a union-find, which gives the groups. The sites and the center's
    // cells then join the runs around them, which gives the sites joined to the center. What
    // depends only on the sites and the center (which of them touch, the cells around them, the
    // tree) is worked out once for as long as they stay where they are.
    //
    // The trail length thins the trail cells of the groups that touch a site or a center cell
    // (in or beside it) to a skeleton by Zhang and Suen's parallel thinning, its neighbours
    // taken across the edges, and counts the skeleton's cells. The detour is a breadth-first
    // search from the center cells through trail, site and center cells. The followable sites
    // are those from which a walker reaches the center (see followsToCenter).
    NetworkMeasures measure(const TrailGrid &grid);
    // The world's network, as measure(trailGridOf(world, trailThreshold)).
    NetworkMeasures measure(const World &world, int32_t trailThreshold);

private:
    // Columns [first, last] of one row, every cell of them a trail cell.
    struct Run {
        int32_t first;
        int32_t last;
    };
    // A cell in or around a site or a center cell (its bridge): when it is a trail cell, its run
    // joins the bridge.
    struct Probe {
        uint32_t cell;
        GridPosition position;
        int32_t bridge;
    };
    // Instantiated apart for arenas, so that the default world's passes never look for walls or
    // closed edges.
    template <bool IsArena> void findRuns(const TrailGrid &grid);
    void joinRows(int32_t row, int32_t above, int32_t columns);
    // The node of the run of `row` that holds `column`, which must be a trail cell.
    int32_t runAt(int32_t row, int32_t column) const;
    int32_t root(int32_t node);
    void join(int32_t a, int32_t b);
    // join for the bridges, once the groups' sizes are read.
    void joinBridge(int32_t a, int32_t b);
    bool hasLayoutOf(const TrailGrid &grid) const;
    void takeLayout(const TrailGrid &grid);
    void takeArena(const TrailGrid &grid);
    // Kept out of measure(): inlined there, it takes more instructions.
    template <bool IsArena> [[gnu::noinline]] int64_t skeletonLength(const TrailGrid &grid);
    template <bool IsArena> void measureRoutes(const TrailGrid &grid, NetworkMeasures &result);

    // Of the grid measured last; the world's grid is kept for its list of sites.
    TrailGrid m_worldGrid;
    size_t m_rowWords = 0; // words of one row's bits
    // A bit per cell, 1 for a trail cell, each row in m_rowWords words from its first column in
    // the lowest bit.
    std::vector<uint64_t> m_rowBits;
    std::vector<uint8_t> m_rowIsMarked; // 1 for a row with a trail cell
    // Where each row's runs start, laid out as m_rowBits; written only for rows with runs.
    std::vector<uint64_t> m_runStarts;
    std::vector<Run> m_runs; // row by row, left to right; the first m_runCount are the grid's
    int32_t m_runCount = 0;
    std::vector<int32_t> m_rowStart; // the first run of each row, and one past the last
    std::vector<int32_t> m_parent; // the union-find over runs, then over the bridges
    std::vector<int32_t> m_groupSize; // cells of each root's group of runs; runs only

    // The layout: the grid's size, sites and center block, and what follows from them alone.
    GridPosition m_layoutSize; // columns and rows; 0 before the first grid
    std::vector<GridPosition> m_layoutSites;
    GridPosition m_layoutCenter;
    std::vector<uint32_t> m_centerBlock; // the cells two or fewer from the center's middle
    std::vector<uint8_t> m_isCenterBlock; // which of them are center cells
    std::vector<uint32_t> m_bridges; // the cells of the sites and the center, sorted, once each
    std::vector<int32_t> m_bridgeGroup; // the first bridge of each one's group of touching bridges
    std::vector<Probe> m_probes; // every bridge's cell and its eight neighbours
    std::vector<int32_t> m_siteBridges; // the bridge of each site, in the sites' order
    int32_t m_centerBridge = 0;
    std::vector<GridPosition> m_centerCells; // the center block's center cells, the middle first
    LayoutMeasures m_layoutMeasures;
    // Of an arena: the layout as measured (its regions aside), each home's route to a goal and
    // the cell its walker faces first. The grid wraps, and has no walls, unless an arena says so.
    std::optional<Layout> m_arena;
    std::vector<int64_t> m_homeDirect;
    std::vector<GridPosition> m_homeAims;
    bool m_wraps = true;
    const uint8_t *m_walls = nullptr; // the arena's walls, a byte a cell; none without walls

    // The skeleton's cells, 1 in a cell of the grid; all 0 between measures.
    std::vector<uint8_t> m_skeleton;
    std::vector<uint32_t> m_skeletonCells, m_removed;
    // The cells each sub-pass of the thinning is to decide; bit k of m_isPending: on list k.
    std::array<std::vector<uint32_t>, 2> m_pending;
    std::vector<uint8_t> m_isPending;
    std::vector<uint8_t> m_isTouching; // by the root run of a group: it touches a bridge
    // Steps from the center by the breadth-first search, -1 where it has not reached; all -1
    // between measures.
    std::vector<int32_t> m_steps;
    std::vector<uint32_t> m_reached;
};

// Whether a walker that follows the marks leads from `site` to the center. It starts on the site
// facing the center's middle cell (the one of the eight directions that the column and row
// differences' signs give, as agents aim, never across an edge) and at each step looks at the
// three cells ahead: the one it faces and the two 45 degrees either side, in the order of the
// model's direction codes. Of those that are trail cells or center cells it steps onto the one
// of the greatest mark (the first of equal ones), as a hill-climbing agent does, and then faces
// the way it stepped. It arrives when it stands on a center cell, and is lost when no cell ahead
// is a trail or center cell or after kFollowStepsPerDirectStep times the site's direct distance
// to the center in steps.
//
// In an arena the walker first faces its home's aim (goalAims) instead of the center's middle,
// never takes a step that an agent could not (isStepBlocked), its goal is any goal cell, and its
// step limit counts from the home's shortest route to a goal.
bool followsToCenter(const TrailGrid &grid, GridPosition site, int64_t directSteps);
bool followsToCenter(
    const TrailGrid &grid, GridPosition site, GridPosition aim, int64_t directSteps);

// Steps from a cell to the nearest of the cells, as agents aim: the larger of the plain column
// and row differences, never across an edge.
int64_t directSteps(GridPosition from, const std::vector<GridPosition> &to);
// The star's and the tree's lengths of a layout (see LayoutMeasures).
LayoutMeasures layoutLengths(
    const std::vector<GridPosition> &sites, const std::vector<GridPosition> &centerCells);

// An arena's star and tree, and each home's steps to the nearest goal cell (-1 when no route
// reaches one), along the shortest routes of agent steps over free cells: eight neighbours, a
// step blocked as isStepBlocked blocks it, never across the edges even where the arena wraps.
// Agents aim at their goal by plain column and row differences, without regard to the wrap, as in
// the default world, whose star and tree are measured so; an arena with walls is measured on the
// same footing as one without, so that a wall drawn far from every route changes nothing. A home
// that no route joins to a goal is left out of the star and the tree. Without walls the routes
// are the plain differences of layoutLengths (unless the homes are so many that the searches
// cost less, which give the same lengths); with walls, breadth-first searches: one from the
// goal cells for the star, and one from the goals and homes together whose meeting places give
// the tree (the minimum spanning tree of those meetings is one of all the routes between them).
struct LayoutRoutes {
    LayoutMeasures lengths; // its sitesJoinedAtSetup left 0
    std::vector<int64_t> direct; // per home, in the layout's order
};
LayoutRoutes layoutRoutes(const Layout &layout);

// The measures' names, in the order of the measures file's columns after `step`.
const std::vector<std::string> &measureNames();
// The columns that a layout's regions add after them: per region in order, trail_cells_<name>
// and agents_<name>.
std::vector<std::string> regionMeasureNames(const std::vector<std::string> &regionNames);
// The measures file's header line and one row of it, each ending in a newline. A row has the
// region columns of its measures' regions.
std::string measuresHeader(const std::vector<std::string> &regionNames = {});
std::string measuresRow(const TrailMeasures &measures);
// A measure's value and its text in the file, by its name (a region's too); none for an unknown
// name. The mean round trip is not a number, and its text empty, when no round trip ended in the
// interval.
std::optional<double> measureValue(const TrailMeasures &measures, const std::string &name);
std::string measureText(const TrailMeasures &measures, const std::string &name);
// Whether a measure needs the network search (as opposed to the step's own tally).
bool isNetworkMeasure(const std::string &name);

// Everything measured of a world after a step; the network part only when asked for, the regions
// of its layout always. The trail
// threshold is the visibility threshold the step read unless given. Without marks, trail_cells
// and mark_total may be stale (see World::stepMeasures): for a check that reads neither, at
// every step.
TrailMeasures measureWorld(const World &world, NetworkMeasurer *network,
    std::optional<int32_t> trailThreshold = std::nullopt, bool withMarks = true);
