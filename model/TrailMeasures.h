#pragma once

#include "StepMeasures.h"
#include "World.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The shape of the trail network: its connected groups of trail cells, which home sites it joins
// to the center, and its size against the shortest tree that could join them. Cells are joined
// to their eight neighbours on the wrapping grid, as the agents move.
struct NetworkMeasures {
    int32_t trailComponents = 0;
    int32_t largestTrail = 0; // cells in the largest group, 0 without trail cells
    // Of the ten home sites, those whose cell lies in one connected group with the center, the
    // group made of trail cells, site cells and center cells.
    int32_t sitesJoined = 0;
    // The minimum spanning tree over the site cells and the center cell, in agent steps: the
    // distance of two cells is the larger of their wrapped column and row differences.
    int64_t treeLength = 0;
};

// Every measure of a world after a step, as the measures file has them.
struct TrailMeasures {
    int64_t step = 0; // as the counts file numbers it: 0 for the first step after a setup
    StepMeasures tally;
    NetworkMeasures network;

    // Trail cells per step of the shortest tree, rounded to 4 decimals as written; 0 when the
    // tree has no length (every site on the center cell).
    double networkRatio() const;
};

// A grid to measure, as plain arrays row by row: what the network measures read of a world.
struct TrailGrid {
    int32_t columns = 0;
    int32_t rows = 0;
    const int32_t *marks = nullptr;
    const bool *isSite = nullptr;
    const bool *isCenter = nullptr;
    int32_t visibilityThreshold = 0;
    std::vector<GridPosition> sites; // the ten home sites, or fewer (see homeSites)
    GridPosition center; // the middle cell of the center block
};

// The ten home sites of a world in the order they were drawn: agent i lives on site i mod 10, so
// the first ten agents' homes are the sites. In a world of fewer than ten agents, the site cells
// where none of them lives follow, in row order, once each: two sites on one such cell are then
// one.
std::vector<GridPosition> homeSites(const World &world);
// The world's grid for the network measures, with the given visibility threshold.
TrailGrid trailGridOf(const World &world, int32_t visibilityThreshold);

// Measures networks, keeping its scratch space from one grid to the next so that measuring every
// step allocates nothing once the first has run.
class NetworkMeasurer {
public:
    // One pass over the grid finds the rows' runs of trail cells; runs that touch (across the
    // edges too) are joined in a union-find, which gives the groups. The sites and the center's
    // cells then join the runs around them, which gives the sites joined to the center. What
    // depends only on the sites and the center (which of them touch, the cells around them, the
    // tree) is worked out once for as long as they stay where they are.
    NetworkMeasures measure(const TrailGrid &grid);
    // The world's network, as measure(trailGridOf(world, visibilityThreshold)).
    NetworkMeasures measure(const World &world, int32_t visibilityThreshold);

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
    void findRuns(const TrailGrid &grid);
    void joinRows(int32_t row, int32_t above, int32_t columns);
    // The node of the run of `row` that holds `column`, which must be a trail cell.
    int32_t runAt(int32_t row, int32_t column) const;
    int32_t root(int32_t node);
    void join(int32_t a, int32_t b);
    // join for the bridges, once the groups' sizes are read.
    void joinBridge(int32_t a, int32_t b);
    bool hasLayoutOf(const TrailGrid &grid) const;
    void takeLayout(const TrailGrid &grid);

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
    int64_t m_treeLength = 0;
};

// The length of the minimum spanning tree over the points, in agent steps on a wrapping grid of
// the given size.
int64_t spanningTreeLength(const std::vector<GridPosition> &points, int32_t columns, int32_t rows);

// The measures' names, in the order of the measures file's columns after `step`.
const std::vector<std::string> &measureNames();
// The measures file's header line and one row of it, each ending in a newline.
std::string measuresHeader();
std::string measuresRow(const TrailMeasures &measures);
// A measure's value and its text in the file, by its name; none for an unknown name. The mean
// round trip is not a number, and its text empty, when no round trip ended in the interval.
std::optional<double> measureValue(const TrailMeasures &measures, const std::string &name);
std::string measureText(const TrailMeasures &measures, const std::string &name);
// Whether a measure needs the network search (as opposed to the step's own tally).
bool isNetworkMeasure(const std::string &name);

// Everything measured of a world after a step; the network part only when asked for.
// Without marks, trail_cells and mark_total may be stale (see World::stepMeasures): for a check
// that reads neither, at every step.
TrailMeasures measureWorld(const World &world, NetworkMeasurer *network, bool withMarks = true);
