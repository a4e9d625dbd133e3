#include "TrailMeasures.h"

#include "Angles.h"
#include "GridKernels.h"
#include "TextConversion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <tuple>

namespace {
// Agent steps between two cells as agents aim: the larger of the plain column and row
// differences.
int64_t stepsBetween(GridPosition a, GridPosition b)
{
    return std::max(std::abs(int64_t(a.column) - b.column), std::abs(int64_t(a.row) - b.row));
}

// A ratio as the file writes it: 4 decimals, and an empty field where it is undefined.
std::string ratioText(double ratio)
{
    if (std::isnan(ratio))
        return {};
    return fixedText(ratio, 4);
}

struct MeasureColumn {
    const char *name;
    bool isNetwork;
    double (*value)(const TrailMeasures &);
};

// The mean steps of the round trips of an interval, rounded to 2 decimals as written; not a
// number when no trip ended in it.
double roundTripMean(const StepMeasures &tally)
{
    if (tally.roundTrips <= 0)
        return std::numeric_limits<double>::quiet_NaN();
    return std::round(double(tally.roundTripSteps) / double(tally.roundTrips) * 100) / 100;
}

// Empty when no trip ended; otherwise two decimals, which every mean of whole steps over fewer
// than a hundred trips needs at most.
std::string roundTripText(const StepMeasures &tally)
{
    if (tally.roundTrips <= 0)
        return {};
    return fixedText(roundTripMean(tally), 2);
}

const std::array<MeasureColumn, 16> kColumns { {
    { "count", false, [](const TrailMeasures &m) { return double(m.tally.count); } },
    { "trail_cells", false, [](const TrailMeasures &m) { return double(m.tally.trailCells); } },
    { "center_arrivals", false,
        [](const TrailMeasures &m) { return double(m.tally.centerArrivals); } },
    { "home_arrivals", false, [](const TrailMeasures &m) { return double(m.tally.homeArrivals); } },
    { "returning", false, [](const TrailMeasures &m) { return double(m.tally.returning); } },
    { "mark_total", false, [](const TrailMeasures &m) { return double(m.tally.markTotal); } },
    { "trail_components", true,
        [](const TrailMeasures &m) { return double(m.network.trailComponents); } },
    { "specks", true, [](const TrailMeasures &m) { return double(m.network.specks); } },
    { "largest_trail", true,
        [](const TrailMeasures &m) { return double(m.network.largestTrail); } },
    { "sites_joined", true, [](const TrailMeasures &m) { return double(m.network.sitesJoined); } },
    { "trail_length", true, [](const TrailMeasures &m) { return double(m.network.trailLength); } },
    { "directness", true, [](const TrailMeasures &m) { return m.directness(); } },
    { "detour", true, [](const TrailMeasures &m) { return m.detour(); } },
    { "followable", true, [](const TrailMeasures &m) { return double(m.network.followable); } },
    // Last, so that the columns before them keep their places in older readers.
    { "round_trip_steps", false, [](const TrailMeasures &m) { return roundTripMean(m.tally); } },
    { "idle_agents", false, [](const TrailMeasures &m) { return double(m.tally.idleAgents); } },
} };

const MeasureColumn *columnNamed(const std::string &name)
{
    for (const MeasureColumn &column : kColumns) {
        if (name == column.name)
            return &column;
    }
    return nullptr;
}
} // namespace

namespace {
constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

double unroundedDirectness(const TrailMeasures &measures)
{
    const NetworkMeasures &n = measures.network;
    const int64_t scale = n.layout.starLength - n.layout.treeLength;
    if (n.trailLength == 0 || scale <= 0)
        return kUndefined;
    return double(n.layout.starLength - n.trailLength) / double(scale);
}

double unroundedDetour(const TrailMeasures &measures)
{
    const NetworkMeasures &n = measures.network;
    return n.detourSites > 0 ? n.detourSum / n.detourSites : kUndefined;
}

// Rounded as the file writes it, so that every reader of the value sees the same number.
double asWritten(double ratio)
{
    return std::isnan(ratio) ? ratio : fileNumber(ratioText(ratio)).value_or(0.0);
}
} // namespace

double TrailMeasures::directness() const
{
    return asWritten(unroundedDirectness(*this));
}

double TrailMeasures::detour() const
{
    return asWritten(unroundedDetour(*this));
}

namespace {
// homeSites into a list kept by the caller, so that measuring every step allocates nothing.
void collectHomeSites(const World &world, std::vector<GridPosition> &sites)
{
    if (world.arena()) {
        sites.assign(world.layout().homes.begin(), world.layout().homes.end());
        return;
    }
    world.collectDefaultHomes(sites);
}

void fillTrailGrid(const World &world, int32_t trailThreshold, TrailGrid &grid)
{
    grid.columns = world.GridCols;
    grid.rows = world.GridRows;
    grid.marks = world.Cells.Mark.data();
    grid.isSite = world.Cells.IsSite.data();
    grid.isCenter = world.Cells.IsCenter.data();
    grid.trailThreshold = trailThreshold;
    collectHomeSites(world, grid.sites);
    grid.center = world.centerCell();
    grid.arena = world.arena() ? &world.layout() : nullptr;
}
} // namespace

std::vector<GridPosition> homeSites(const World &world)
{
    std::vector<GridPosition> sites;
    collectHomeSites(world, sites);
    return sites;
}

TrailGrid trailGridOf(const World &world, int32_t trailThreshold)
{
    TrailGrid grid;
    fillTrailGrid(world, trailThreshold, grid);
    return grid;
}

LayoutMeasures layoutMeasuresOf(const World &world)
{
    // No mark exceeds the largest threshold: the layout alone is measured.
    NetworkMeasurer measurer;
    return measurer.measure(world, std::numeric_limits<int32_t>::max()).layout;
}

NetworkMeasures NetworkMeasurer::measure(const World &world, int32_t trailThreshold)
{
    fillTrailGrid(world, trailThreshold, m_worldGrid);
    return measure(m_worldGrid);
}

namespace {
// Inlined: these are the inner steps of every join, and a call costs as much as the work. They
// take the arrays as plain pointers so that the loops that join runs keep them in registers.
[[gnu::always_inline]] inline int32_t rootIn(int32_t *parent, int32_t node)
{
    // Path halving, without a write where the node's parent is already the root, as most are.
    for (;;) {
        const int32_t up = parent[node];
        const int32_t upper = parent[up];
        if (up == upper)
            return up;
        parent[node] = upper;
        node = upper;
    }
}

// Joins two roots of groups of runs; returns the root of the joined group.
[[gnu::always_inline]] inline int32_t joinRootsIn(
    int32_t *parent, int32_t *groupSize, int32_t a, int32_t b)
{
    if (a == b)
        return a;
    if (a > b)
        std::swap(a, b);
    parent[b] = a;
    groupSize[a] += groupSize[b];
    return a;
}
} // namespace

namespace {
// Whether two runs of neighbouring rows that touch meet only at a corner where two walls meet,
// which no agent passes.
inline bool meetsAtWallsOnly(const uint8_t *walls, int32_t columns, int32_t upperRow,
    int32_t lowerRow, int32_t upperFirst, int32_t upperLast, int32_t lowerFirst, int32_t lowerLast)
{
    const auto wall = [&](int32_t column, int32_t row) {
        return walls[size_t(row) * size_t(columns) + size_t(column)] != 0;
    };
    if (upperLast + 1 == lowerFirst)
        return wall(lowerFirst, upperRow) && wall(upperLast, lowerRow);
    if (lowerLast + 1 == upperFirst)
        return wall(upperFirst, lowerRow) && wall(lowerLast, upperRow);
    return false;
}

// Whether the cell at the last column of one row and the one at column 0 of the row below or
// above, which touch at a corner across the edge, meet where two walls meet.
inline bool meetAcrossEdgeAtWalls(
    const uint8_t *walls, int32_t columns, int32_t lastColumnRow, int32_t firstColumnRow)
{
    return walls && walls[size_t(lastColumnRow) * size_t(columns)] != 0
        && walls[size_t(firstColumnRow) * size_t(columns) + size_t(columns - 1)] != 0;
}
} // namespace

[[gnu::always_inline]] inline int32_t NetworkMeasurer::root(int32_t node)
{
    return rootIn(m_parent.data(), node);
}

[[gnu::always_inline]] inline void NetworkMeasurer::join(int32_t a, int32_t b)
{
    joinRootsIn(m_parent.data(), m_groupSize.data(), root(a), root(b));
}

void NetworkMeasurer::joinBridge(int32_t a, int32_t b)
{
    a = root(a);
    b = root(b);
    if (a != b)
        m_parent[size_t(std::max(a, b))] = std::min(a, b);
}

template <bool IsArena> void NetworkMeasurer::findRuns(const TrailGrid &grid)
{
    const int32_t columns = grid.columns;
    const auto rowWords = (size_t(columns) + 63) / 64;
    m_rowWords = rowWords;
    m_rowBits.resize(rowWords * size_t(grid.rows));
    m_rowIsMarked.resize(size_t(grid.rows));
    m_runStarts.resize(rowWords * size_t(grid.rows));
    m_rowStart.resize(size_t(grid.rows) + 1);
    // Room for the most runs a grid can have, every other cell a trail cell, and the bridges
    // after them: the runs are then written without a check of the room left.
    const size_t mostRuns = size_t(grid.rows) * (size_t(columns) + 1) / 2;
    if (m_runs.size() < mostRuns) {
        m_runs.resize(mostRuns);
        m_groupSize.resize(mostRuns);
    }
    if (m_parent.size() < mostRuns + m_bridges.size())
        m_parent.resize(mostRuns + m_bridges.size());
    GridKernels::flagRowsAbove(grid.marks, size_t(columns), size_t(grid.rows), m_rowBits.data(),
        m_rowIsMarked.data(), grid.trailThreshold);

    // Plain pointers and counts in locals, which the stores to the arrays cannot change, so that
    // the loop keeps them in registers.
    Run *runs = m_runs.data();
    int32_t *parent = m_parent.data();
    int32_t *groupSize = m_groupSize.data();
    int32_t *rowStart = m_rowStart.data();
    const uint64_t *allBits = m_rowBits.data();
    uint64_t *allStarts = m_runStarts.data();
    const uint8_t *rowIsMarked = m_rowIsMarked.data();
    const auto joinRuns = [&](int32_t a, int32_t b) {
        joinRootsIn(parent, groupSize, rootIn(parent, a), rootIn(parent, b));
    };
    // An arena's walls and closed edges; the default world has neither.
    const uint8_t *const walls = IsArena ? m_walls : nullptr;
    const bool wraps = IsArena ? m_wraps : true;
    int32_t runCount = 0;
    int32_t aboveFirst = 0; // the first run of the row before
    for (int32_t row = 0; row < grid.rows; ++row) {
        const int32_t rowFirst = runCount;
        rowStart[row] = rowFirst;
        // Most rows of a running world hold no trail cell at all, and are done with the bits.
        if (!rowIsMarked[row]) {
            aboveFirst = rowFirst;
            continue;
        }
        // A run starts at a set bit whose left neighbour is clear and ends at one whose right
        // neighbour is clear; the neighbours across a word's edge come from the words beside it.
        // The starts and ends alternate along the row, so the n-th start and the n-th end make
        // a run, and a run's start is written before its end.
        const uint64_t *rowBits = allBits + size_t(row) * rowWords;
        uint64_t *starts = allStarts + size_t(row) * rowWords;
        int32_t started = rowFirst;
        int32_t run = rowFirst;
        uint64_t left = 0; // the last bit of the word before
        for (size_t word = 0; word < rowWords; ++word) {
            const uint64_t bits = rowBits[word];
            const uint64_t next = word + 1 < rowWords ? rowBits[word + 1] : 0;
            const auto column = int32_t(64 * word);
            const uint64_t startBits = bits & ~((bits << 1) | left);
            starts[word] = startBits;
            left = bits >> 63;
            for (uint64_t rest = startBits; rest != 0; rest &= rest - 1)
                runs[started++].first = column + std::countr_zero(rest);
            for (uint64_t ends = bits & ~((bits >> 1) | (next << 63)); ends != 0;
                 ends &= ends - 1, ++run) {
                runs[run].last = column + std::countr_zero(ends);
                groupSize[run] = runs[run].last - runs[run].first + 1;
                parent[run] = run;
            }
        }
        runCount = run;
        const int32_t rowEnd = run;

        // Two runs of neighbouring rows touch where their columns, widened by one, overlap. Both
        // rows' runs are ordered: a sweep over the two passes, at each step, a run that ends
        // before the other's start, or of two that touch the one that ends first, which can
        // touch no later run of the other row. `group` is the root of the current run's group.
        int32_t above = aboveFirst;
        int32_t current = rowFirst;
        int32_t group = current;
        while (current < rowEnd && above < rowFirst) {
            const Run upper = runs[above];
            const Run lower = runs[current];
            if (upper.last + 1 < lower.first) {
                ++above;
            } else if (lower.last + 1 < upper.first) {
                group = ++current;
            } else {
                if (!walls
                    || !meetsAtWallsOnly(walls, columns, row - 1, row, upper.first, upper.last,
                        lower.first, lower.last))
                    group = joinRootsIn(parent, groupSize, group, rootIn(parent, above));
                if (lower.last < upper.last)
                    group = ++current;
                else
                    ++above;
            }
        }
        // Within the row, across the edge: a run at column 0 and one at the last column.
        if (wraps && rowEnd - rowFirst >= 2 && runs[rowFirst].first == 0
            && runs[rowEnd - 1].last == columns - 1)
            joinRuns(rowFirst, rowEnd - 1);
        // The row above, across the left and right edges.
        if (wraps && aboveFirst < rowFirst) {
            if (runs[rowFirst].first == 0 && runs[rowFirst - 1].last == columns - 1
                && !meetAcrossEdgeAtWalls(walls, columns, row - 1, row))
                joinRuns(rowFirst, rowFirst - 1);
            if (runs[aboveFirst].first == 0 && runs[rowEnd - 1].last == columns - 1
                && !meetAcrossEdgeAtWalls(walls, columns, row, row - 1))
                joinRuns(aboveFirst, rowEnd - 1);
        }
        aboveFirst = rowFirst;
    }
    rowStart[grid.rows] = runCount;
    m_runCount = runCount;
}

void NetworkMeasurer::joinRows(int32_t row, int32_t above, int32_t columns)
{
    // As findRuns joins a row to the one before it, for two rows whose runs
    // are all in place: the first and the last, across the top and bottom edges.
    const int32_t rowFirst = m_rowStart[size_t(row)];
    const int32_t rowEnd = m_rowStart[size_t(row) + 1];
    const int32_t aboveFirst = m_rowStart[size_t(above)];
    const int32_t aboveEnd = m_rowStart[size_t(above) + 1];
    if (rowFirst == rowEnd || aboveFirst == aboveEnd)
        return;
    int32_t a = aboveFirst;
    for (int32_t r = rowFirst; r < rowEnd; ++r) {
        while (a < aboveEnd && m_runs[size_t(a)].last + 1 < m_runs[size_t(r)].first)
            ++a;
        for (int32_t b = a; b < aboveEnd && m_runs[size_t(b)].first <= m_runs[size_t(r)].last + 1;
             ++b) {
            const Run upper = m_runs[size_t(b)];
            const Run lower = m_runs[size_t(r)];
            if (!m_walls
                || !meetsAtWallsOnly(
                    m_walls, columns, above, row, upper.first, upper.last, lower.first, lower.last))
                join(r, b);
        }
    }
    if (m_runs[size_t(rowFirst)].first == 0 && m_runs[size_t(aboveEnd - 1)].last == columns - 1
        && !meetAcrossEdgeAtWalls(m_walls, columns, above, row))
        join(rowFirst, aboveEnd - 1);
    if (m_runs[size_t(aboveFirst)].first == 0 && m_runs[size_t(rowEnd - 1)].last == columns - 1
        && !meetAcrossEdgeAtWalls(m_walls, columns, row, above))
        join(aboveFirst, rowEnd - 1);
}

int32_t NetworkMeasurer::runAt(int32_t row, int32_t column) const
{
    // The cell's run is the last to start at or before it: count the starts up to its column.
    // One bit at a time: a row has few runs, and std::popcount is a call to a library function
    // on processors the program must run on.
    const uint64_t *starts = m_runStarts.data() + size_t(row) * m_rowWords;
    const auto lastWord = size_t(column) / 64;
    int32_t started = 0;
    for (size_t word = 0; word <= lastWord; ++word) {
        uint64_t bits = starts[word];
        if (word == lastWord)
            bits &= (uint64_t(2) << (column % 64)) - 1;
        for (; bits != 0; bits &= bits - 1)
            ++started;
    }
    return m_rowStart[size_t(row)] + started - 1;
}

bool NetworkMeasurer::hasLayoutOf(const TrailGrid &grid) const
{
    if (grid.arena || m_arena) {
        // Compared cell by cell: the window may draw on an arena while it runs.
        const Layout *a = grid.arena;
        const Layout *b = m_arena ? &*m_arena : nullptr;
        return a && b && a->columns == b->columns && a->rows == b->rows && a->wraps == b->wraps
            && a->homes == b->homes && a->walls == b->walls && a->goals == b->goals
            && grid.columns == m_layoutSize.column && grid.rows == m_layoutSize.row;
    }
    if (grid.columns != m_layoutSize.column || grid.rows != m_layoutSize.row
        || grid.center != m_layoutCenter || grid.sites != m_layoutSites)
        return false;
    for (size_t i = 0; i < m_centerBlock.size(); ++i) {
        if (uint8_t(grid.isCenter[m_centerBlock[i]]) != m_isCenterBlock[i])
            return false;
    }
    return true;
}

void NetworkMeasurer::takeLayout(const TrailGrid &grid)
{
    const int32_t columns = grid.columns;
    const int32_t rows = grid.rows;
    m_arena.reset();
    m_wraps = true;
    m_walls = nullptr;
    m_homeDirect.clear();
    m_homeAims.clear();
    if (grid.arena) {
        takeArena(grid);
        return;
    }
    m_layoutSize = { columns, rows };
    m_layoutSites = grid.sites;
    m_layoutCenter = grid.center;
    const auto indexOf = [&](GridPosition cell) {
        return uint32_t(cell.row) * uint32_t(columns) + uint32_t(cell.column);
    };
    const auto moved = [&](GridPosition cell, int32_t dx, int32_t dy) {
        return GridPosition { (cell.column + dx + columns) % columns,
            (cell.row + dy + rows) % rows };
    };

    // The sites and the center's cells; the center block reaches two cells from its middle.
    m_centerBlock.clear();
    m_isCenterBlock.clear();
    m_bridges.clear();
    for (const GridPosition site : grid.sites)
        m_bridges.push_back(indexOf(site));
    for (int32_t dy = -2; dy <= 2; ++dy) {
        for (int32_t dx = -2; dx <= 2; ++dx) {
            const uint32_t cell = indexOf(moved(grid.center, dx, dy));
            m_centerBlock.push_back(cell);
            m_isCenterBlock.push_back(uint8_t(grid.isCenter[cell]));
            if (grid.isCenter[cell])
                m_bridges.push_back(cell);
        }
    }
    m_bridges.push_back(indexOf(grid.center));
    std::sort(m_bridges.begin(), m_bridges.end());
    m_bridges.erase(std::unique(m_bridges.begin(), m_bridges.end()), m_bridges.end());
    const auto bridgeAt = [&](uint32_t cell) {
        const auto found = std::lower_bound(m_bridges.begin(), m_bridges.end(), cell);
        return found != m_bridges.end() && *found == cell ? int32_t(found - m_bridges.begin()) : -1;
    };

    // The bridges that touch each other form groups whatever the trails; each cell of a bridge
    // and around it is probed for a trail cell at every measure.
    m_bridgeGroup.resize(m_bridges.size());
    std::iota(m_bridgeGroup.begin(), m_bridgeGroup.end(), 0);
    const auto groupOf = [&](int32_t bridge) {
        while (m_bridgeGroup[size_t(bridge)] != bridge)
            bridge = m_bridgeGroup[size_t(bridge)];
        return bridge;
    };
    m_probes.clear();
    for (size_t bridge = 0; bridge < m_bridges.size(); ++bridge) {
        const GridPosition cell { int32_t(m_bridges[bridge] % uint32_t(columns)),
            int32_t(m_bridges[bridge] / uint32_t(columns)) };
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const GridPosition around = moved(cell, dx, dy);
                m_probes.push_back({ indexOf(around), around, int32_t(bridge) });
                if (const int32_t other = bridgeAt(indexOf(around)); other >= 0) {
                    const int32_t a = groupOf(int32_t(bridge));
                    const int32_t b = groupOf(other);
                    m_bridgeGroup[size_t(std::max(a, b))] = std::min(a, b);
                }
            }
        }
    }
    for (size_t bridge = 0; bridge < m_bridges.size(); ++bridge)
        m_bridgeGroup[bridge] = groupOf(int32_t(bridge));
    // A bridge starts in its group, so probing for the group joins the same runs; touching
    // bridges share most of the cells around them, and each is then probed once per group.
    for (Probe &probe : m_probes)
        probe.bridge = m_bridgeGroup[size_t(probe.bridge)];
    std::sort(m_probes.begin(), m_probes.end(), [](const Probe &a, const Probe &b) {
        return std::tie(a.cell, a.bridge) < std::tie(b.cell, b.bridge);
    });
    m_probes.erase(std::unique(m_probes.begin(), m_probes.end(),
                       [](const Probe &a, const Probe &b) {
                           return a.cell == b.cell && a.bridge == b.bridge;
                       }),
        m_probes.end());
    m_siteBridges.clear();
    for (const GridPosition site : grid.sites)
        m_siteBridges.push_back(bridgeAt(indexOf(site)));
    m_centerBridge = bridgeAt(indexOf(grid.center));

    m_centerCells.assign(1, grid.center);
    for (const uint32_t cell : m_centerBlock) {
        const GridPosition position { int32_t(cell % uint32_t(columns)),
            int32_t(cell / uint32_t(columns)) };
        if (grid.isCenter[cell]
            && std::find(m_centerCells.begin(), m_centerCells.end(), position)
                == m_centerCells.end())
            m_centerCells.push_back(position);
    }
    m_layoutMeasures = layoutLengths(grid.sites, m_centerCells);
    for (const int32_t site : m_siteBridges) {
        m_layoutMeasures.sitesJoinedAtSetup +=
            m_bridgeGroup[size_t(site)] == m_bridgeGroup[size_t(m_centerBridge)] ? 1 : 0;
    }
}

void NetworkMeasurer::takeArena(const TrailGrid &grid)
{
    const Layout &arena = *grid.arena;
    const int32_t columns = grid.columns;
    m_arena = Layout { {}, arena.columns, arena.rows, arena.wraps, arena.walls, arena.goals,
        arena.homes, {}, {} };
    m_layoutSize = { columns, grid.rows };
    m_layoutSites = grid.sites;
    m_wraps = arena.wraps;
    m_walls = m_arena->walls.empty() ? nullptr : m_arena->walls.data();
    const auto indexOf = [&](GridPosition cell) {
        return uint32_t(cell.row) * uint32_t(columns) + uint32_t(cell.column);
    };
    // The neighbour of a cell that a step reaches, none where the step is blocked.
    const auto stepped = [&](GridPosition cell, int32_t dx,
                             int32_t dy) -> std::optional<GridPosition> {
        if ((dx != 0 || dy != 0) && isStepBlocked(arena, cell.column, cell.row, dx, dy))
            return std::nullopt;
        return GridPosition { (cell.column + dx + columns) % columns,
            (cell.row + dy + grid.rows) % grid.rows };
    };

    // The bridges: the homes and every goal cell, the goal cells all in one group.
    m_centerBlock.clear();
    m_isCenterBlock.clear();
    m_centerCells.clear();
    m_bridges.clear();
    for (const GridPosition site : grid.sites)
        m_bridges.push_back(indexOf(site));
    for (int32_t row = 0; row < grid.rows; ++row) {
        for (int32_t column = 0; column < columns; ++column) {
            if (arena.isGoal(column, row)) {
                m_centerCells.push_back({ column, row });
                m_bridges.push_back(indexOf({ column, row }));
            }
        }
    }
    std::sort(m_bridges.begin(), m_bridges.end());
    m_bridges.erase(std::unique(m_bridges.begin(), m_bridges.end()), m_bridges.end());
    const auto bridgeAt = [&](uint32_t cell) {
        const auto found = std::lower_bound(m_bridges.begin(), m_bridges.end(), cell);
        return found != m_bridges.end() && *found == cell ? int32_t(found - m_bridges.begin()) : -1;
    };
    m_bridgeGroup.resize(m_bridges.size());
    std::iota(m_bridgeGroup.begin(), m_bridgeGroup.end(), 0);
    const auto groupOf = [&](int32_t bridge) {
        while (m_bridgeGroup[size_t(bridge)] != bridge)
            bridge = m_bridgeGroup[size_t(bridge)];
        return bridge;
    };
    const auto joinGroups = [&](int32_t a, int32_t b) {
        a = groupOf(a);
        b = groupOf(b);
        m_bridgeGroup[size_t(std::max(a, b))] = std::min(a, b);
    };
    m_centerBridge = bridgeAt(indexOf(m_centerCells.front()));
    for (const GridPosition goal : m_centerCells)
        joinGroups(m_centerBridge, bridgeAt(indexOf(goal)));
    m_probes.clear();
    for (size_t bridge = 0; bridge < m_bridges.size(); ++bridge) {
        const GridPosition cell { int32_t(m_bridges[bridge] % uint32_t(columns)),
            int32_t(m_bridges[bridge] / uint32_t(columns)) };
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const std::optional<GridPosition> around = stepped(cell, dx, dy);
                if (!around)
                    continue;
                m_probes.push_back({ indexOf(*around), *around, int32_t(bridge) });
                if (const int32_t other = bridgeAt(indexOf(*around)); other >= 0)
                    joinGroups(int32_t(bridge), other);
            }
        }
    }
    for (size_t bridge = 0; bridge < m_bridges.size(); ++bridge)
        m_bridgeGroup[bridge] = groupOf(int32_t(bridge));
    for (Probe &probe : m_probes)
        probe.bridge = m_bridgeGroup[size_t(probe.bridge)];
    std::sort(m_probes.begin(), m_probes.end(), [](const Probe &a, const Probe &b) {
        return std::tie(a.cell, a.bridge) < std::tie(b.cell, b.bridge);
    });
    m_probes.erase(std::unique(m_probes.begin(), m_probes.end(),
                       [](const Probe &a, const Probe &b) {
                           return a.cell == b.cell && a.bridge == b.bridge;
                       }),
        m_probes.end());
    m_siteBridges.clear();
    for (const GridPosition site : grid.sites)
        m_siteBridges.push_back(bridgeAt(indexOf(site)));

    LayoutRoutes routes = layoutRoutes(*m_arena);
    m_layoutMeasures = routes.lengths;
    m_homeDirect = std::move(routes.direct);
    m_homeAims = goalAims(*m_arena);
    for (const int32_t site : m_siteBridges) {
        m_layoutMeasures.sitesJoinedAtSetup +=
            m_bridgeGroup[size_t(site)] == m_bridgeGroup[size_t(m_centerBridge)] ? 1 : 0;
    }
}

NetworkMeasures NetworkMeasurer::measure(const TrailGrid &grid)
{
    NetworkMeasures result;
    if (grid.columns <= 0 || grid.rows <= 0)
        return result;
    if (!hasLayoutOf(grid))
        takeLayout(grid);
    const int32_t columns = grid.columns;
    const int32_t rows = grid.rows;

    // The groups of trail cells, joined row by row as the runs are found, then the first row
    // with the last across the top and bottom edges. Each group's size is kept at its root as
    // groups join, so counting them reads every run once.
    if (m_arena)
        findRuns<true>(grid);
    else
        findRuns<false>(grid);
    const int32_t runCount = m_runCount;
    if (rows > 1 && runCount > 0 && m_wraps)
        joinRows(0, rows - 1, columns);
    for (int32_t run = 0; run < runCount; ++run) {
        if (m_parent[size_t(run)] == run) {
            const int32_t size = m_groupSize[size_t(run)];
            ++(size >= kSmallestTrail ? result.trailComponents : result.specks);
            result.largestTrail = std::max(result.largestTrail, size);
        }
    }

    // Each bridge is a node after the runs, starting in its group of touching bridges, and joins
    // the run of every trail cell in or around it: a bridge on a trail cell is one with its run.
    // A site is joined when its bridge ends up with the center's middle.
    for (size_t bridge = 0; bridge < m_bridges.size(); ++bridge)
        m_parent[size_t(runCount) + bridge] = runCount + m_bridgeGroup[bridge];
    for (const Probe &probe : m_probes) {
        if (grid.marks[probe.cell] > grid.trailThreshold)
            joinBridge(runCount + probe.bridge, runAt(probe.position.row, probe.position.column));
    }
    const int32_t center = root(runCount + m_centerBridge);
    for (const int32_t site : m_siteBridges)
        result.sitesJoined += root(runCount + site) == center ? 1 : 0;
    result.layout = m_layoutMeasures;
    result.trailLength = m_arena ? skeletonLength<true>(grid) : skeletonLength<false>(grid);
    if (m_arena)
        measureRoutes<true>(grid, result);
    else
        measureRoutes<false>(grid, result);
    return result;
}

namespace {
constexpr uint8_t kAnchor = 2; // a site or center cell in the skeleton's image

// The eight neighbours of a cell on the wrapping grid, north first and then clockwise. Away from
// the edges, as nearly every cell is, they lie fixed distances away in the grid's storage.
[[gnu::always_inline]] inline std::array<uint32_t, 8> neighbourCells(
    uint32_t cell, int32_t columns, int32_t rows)
{
    const auto column = int32_t(cell % uint32_t(columns));
    const auto row = int32_t(cell / uint32_t(columns));
    if (column > 0 && column < columns - 1 && row > 0 && row < rows - 1) {
        const auto w = uint32_t(columns);
        return { cell - w, cell - w + 1, cell + 1, cell + w + 1, cell + w, cell + w - 1, cell - 1,
            cell - w - 1 };
    }
    const auto at = [&](int32_t c, int32_t r) {
        return uint32_t((r + rows) % rows) * uint32_t(columns) + uint32_t((c + columns) % columns);
    };
    return { at(column, row - 1), at(column + 1, row - 1), at(column + 1, row),
        at(column + 1, row + 1), at(column, row + 1), at(column - 1, row + 1), at(column - 1, row),
        at(column - 1, row - 1) };
}

// The same on a grid that wraps or not: on one that does not, a neighbour beyond the edge is the
// cell one past the grid's last, which stands for the outside: never a trail cell, never reached.
template <bool IsArena>
[[gnu::always_inline]] inline std::array<uint32_t, 8> neighbourCells(
    uint32_t cell, int32_t columns, int32_t rows, bool wraps)
{
    if (!IsArena || wraps)
        return neighbourCells(cell, columns, rows);
    std::array<uint32_t, 8> around {};
    const auto column = int32_t(cell % uint32_t(columns));
    const auto row = int32_t(cell / uint32_t(columns));
    const int32_t dx[8] = { 0, 1, 1, 1, 0, -1, -1, -1 };
    const int32_t dy[8] = { -1, -1, 0, 1, 1, 1, 0, -1 };
    for (size_t k = 0; k < 8; ++k) {
        const int32_t c = column + dx[k];
        const int32_t r = row + dy[k];
        around[k] = c < 0 || c >= columns || r < 0 || r >= rows
            ? uint32_t(columns) * uint32_t(rows)
            : uint32_t(r) * uint32_t(columns) + uint32_t(c);
    }
    return around;
}

// Zhang and Suen's test of a cell of the skeleton in each of the two sub-passes, for every
// arrangement of its eight neighbours (bit i the i-th neighbour, north first and clockwise): a
// cell on the border of its group (two to six of its neighbours in the skeleton, one run of them
// round it) goes when it is not needed to join them, on the south-east side in the first
// sub-pass and on the north-west side in the second.
const auto kThinnedAway = [] {
    std::array<std::array<bool, 256>, 2> table {};
    for (uint32_t bits = 0; bits < 256; ++bits) {
        const auto p = [bits](uint32_t i) { return (bits >> (i % 8)) & 1; };
        uint32_t neighbours = 0;
        uint32_t rises = 0;
        for (uint32_t i = 0; i < 8; ++i) {
            neighbours += p(i);
            rises += p(i) == 0 && p(i + 1) == 1 ? 1 : 0;
        }
        const bool isBorder = neighbours >= 2 && neighbours <= 6 && rises == 1;
        const uint32_t north = p(0), east = p(2), south = p(4), west = p(6);
        table[0][bits] = isBorder && north * east * south == 0 && east * south * west == 0;
        table[1][bits] = isBorder && north * east * west == 0 && north * south * west == 0;
    }
    return table;
}();

template <bool IsArena>
[[gnu::always_inline]] inline bool isThinnedAway(
    const uint8_t *image, uint32_t cell, int32_t columns, int32_t rows, bool wraps, int pass)
{
    const std::array<uint32_t, 8> around = neighbourCells<IsArena>(cell, columns, rows, wraps);
    uint32_t bits = 0;
    for (uint32_t i = 0; i < 8; ++i)
        bits |= uint32_t(image[around[i]] != 0) << i;
    return kThinnedAway[size_t(pass)][bits];
}
} // namespace

template <bool IsArena>
[[gnu::noinline]] int64_t NetworkMeasurer::skeletonLength(const TrailGrid &grid)
{
    const bool wraps = IsArena ? m_wraps : true;
    const int32_t columns = grid.columns;
    const int32_t rows = grid.rows;
    const int32_t runCount = m_runCount;
    // The groups that touch a bridge share a root with it; a group's root is its first run.
    m_isTouching.assign(size_t(runCount), 0);
    for (size_t bridge = 0; bridge < m_bridges.size(); ++bridge) {
        if (const int32_t top = root(runCount + int32_t(bridge)); top < runCount)
            m_isTouching[size_t(top)] = 1;
    }
    // One cell more, the outside of a grid that does not wrap, never in the skeleton.
    m_skeleton.resize(size_t(columns) * size_t(rows) + 1);
    m_skeletonCells.clear();
    // The sites and the center's cells anchor the skeleton: they are never thinned away, so that
    // a trail thins toward them rather than shrinking back from its ends there.
    for (const uint32_t cell : m_bridges)
        m_skeleton[cell] = kAnchor;
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t run = m_rowStart[size_t(row)]; run < m_rowStart[size_t(row) + 1]; ++run) {
            if (!m_isTouching[size_t(root(run))])
                continue;
            for (int32_t column = m_runs[size_t(run)].first; column <= m_runs[size_t(run)].last;
                 ++column) {
                const uint32_t cell = uint32_t(row) * uint32_t(columns) + uint32_t(column);
                // A trail cell on a site is the site's anchor.
                if (m_skeleton[cell] == 0) {
                    m_skeleton[cell] = 1;
                    m_skeletonCells.push_back(cell);
                }
            }
        }
    }
    // Each sub-pass decides the cells on its list as the skeleton was before the sub-pass, then
    // takes the decided cells away together, until a whole pass takes none. A cell's decision in
    // a sub-pass changes only when a neighbour goes, so after the first pass a sub-pass's list
    // holds only the cells beside those taken away since it last ran.
    m_isPending.resize(m_skeleton.size());
    for (size_t pass = 0; pass < 2; ++pass)
        m_pending[pass].assign(m_skeletonCells.begin(), m_skeletonCells.end());
    for (const uint32_t cell : m_skeletonCells)
        m_isPending[cell] = 3;
    for (bool isThinning = true; isThinning;) {
        isThinning = false;
        for (size_t pass = 0; pass < 2; ++pass) {
            m_removed.clear();
            const auto bit = uint8_t(1u << pass);
            for (const uint32_t cell : m_pending[pass]) {
                m_isPending[cell] &= uint8_t(~bit);
                if (m_skeleton[cell] == 1
                    && isThinnedAway<IsArena>(
                        m_skeleton.data(), cell, columns, rows, wraps, int(pass)))
                    m_removed.push_back(cell);
            }
            m_pending[pass].clear();
            if (m_removed.empty())
                continue;
            isThinning = true;
            for (const uint32_t cell : m_removed)
                m_skeleton[cell] = 0;
            for (const uint32_t cell : m_removed) {
                for (const uint32_t around : neighbourCells<IsArena>(cell, columns, rows, wraps)) {
                    if (m_skeleton[around] != 1)
                        continue;
                    for (size_t other = 0; other < 2; ++other) {
                        if (!(m_isPending[around] & (1u << other))) {
                            m_isPending[around] |= uint8_t(1u << other);
                            m_pending[other].push_back(around);
                        }
                    }
                }
            }
        }
    }
    std::erase_if(m_skeletonCells, [&](uint32_t cell) { return m_skeleton[cell] != 1; });
    const auto length = int64_t(m_skeletonCells.size());
    for (const uint32_t cell : m_skeletonCells)
        m_skeleton[cell] = 0;
    for (const uint32_t cell : m_bridges)
        m_skeleton[cell] = 0;
    return length;
}

template <bool IsArena>
void NetworkMeasurer::measureRoutes(const TrailGrid &grid, NetworkMeasures &result)
{
    const int32_t columns = grid.columns;
    const int32_t rows = grid.rows;
    // The outside of a grid that does not wrap is the cell after the last, held as reached so
    // that the search never enters it.
    const size_t cells = size_t(columns) * size_t(rows);
    if (m_steps.size() != cells + 1)
        m_steps.assign(cells + 1, -1);
    m_steps[cells] = 0;
    m_reached.clear();
    const auto indexOf = [&](GridPosition cell) {
        return uint32_t(cell.row) * uint32_t(columns) + uint32_t(cell.column);
    };
    for (const GridPosition cell : m_centerCells) {
        if (grid.isCenter[indexOf(cell)] && m_steps[indexOf(cell)] < 0) {
            m_steps[indexOf(cell)] = 0;
            m_reached.push_back(indexOf(cell));
        }
    }
    // Breadth first from the center cells through trail, site and center cells; in an arena
    // with walls, never diagonally between two walls that meet at a corner. The cells beside a
    // diagonal step to a cell on the grid lie on the grid.
    const uint8_t *const walls = IsArena ? m_walls : nullptr;
    const bool wraps = IsArena ? m_wraps : true;
    for (size_t next = 0; next < m_reached.size(); ++next) {
        const uint32_t cell = m_reached[next];
        const std::array<uint32_t, 8> around = neighbourCells<IsArena>(cell, columns, rows, wraps);
        for (size_t k = 0; k < 8; ++k) {
            const uint32_t to = around[k];
            if (m_steps[to] >= 0
                || !(grid.marks[to] > grid.trailThreshold || grid.isSite[to] || grid.isCenter[to]))
                continue;
            if (walls && k % 2 == 1 && walls[around[k - 1]] != 0 && walls[around[(k + 1) % 8]] != 0)
                continue;
            m_steps[to] = m_steps[cell] + 1;
            m_reached.push_back(to);
        }
    }
    const int32_t center = root(m_runCount + m_centerBridge);
    for (size_t i = 0; i < grid.sites.size(); ++i) {
        const GridPosition site = grid.sites[i];
        const int64_t direct = IsArena ? m_homeDirect[i] : directSteps(site, m_centerCells);
        if (direct > 0 && root(m_runCount + m_siteBridges[i]) == center
            && m_steps[indexOf(site)] >= 0) {
            result.detourSum += double(m_steps[indexOf(site)]) / double(direct);
            ++result.detourSites;
        }
        if (IsArena)
            result.followable += direct >= 0 && followsToCenter(grid, site, m_homeAims[i], direct);
        else
            result.followable += followsToCenter(grid, site, direct) ? 1 : 0;
    }
    for (const uint32_t cell : m_reached)
        m_steps[cell] = -1;
}

bool followsToCenter(const TrailGrid &grid, GridPosition site, int64_t directSteps)
{
    return followsToCenter(grid, site, grid.center, directSteps);
}

bool followsToCenter(
    const TrailGrid &grid, GridPosition site, GridPosition aim, int64_t directSteps)
{
    const auto indexOf = [&](GridPosition cell) {
        return size_t(cell.row) * size_t(grid.columns) + size_t(cell.column);
    };
    GridPosition at = site;
    if (grid.isCenter[indexOf(at)])
        return true;
    const Offset facingOffset { (aim.column > at.column) - (aim.column < at.column),
        (aim.row > at.row) - (aim.row < at.row) };
    const auto facing =
        std::find_if(std::begin(kDirectionCodeOffsets), std::end(kDirectionCodeOffsets),
            [&](Offset code) { return code.dx == facingOffset.dx && code.dy == facingOffset.dy; });
    if (facing == std::end(kDirectionCodeOffsets))
        return false;
    // Only an arena has walls or closed edges.
    const Layout *barriers = grid.arena && grid.arena->hasBarriers() ? grid.arena : nullptr;
    auto code = int32_t(facing - std::begin(kDirectionCodeOffsets));
    for (int64_t step = 0; step < kFollowStepsPerDirectStep * directSteps; ++step) {
        int32_t chosen = -1;
        GridPosition chosenCell {};
        for (int32_t turn = -1; turn <= 1; ++turn) {
            const int32_t ahead = (code + turn + 8) % 8;
            const Offset offset = kDirectionCodeOffsets[ahead];
            if (barriers && isStepBlocked(*barriers, at.column, at.row, offset.dx, offset.dy))
                continue;
            const GridPosition cell { (at.column + offset.dx + grid.columns) % grid.columns,
                (at.row + offset.dy + grid.rows) % grid.rows };
            const size_t i = indexOf(cell);
            if (!(grid.marks[i] > grid.trailThreshold || grid.isCenter[i]))
                continue;
            if (chosen < 0 || grid.marks[i] > grid.marks[indexOf(chosenCell)]) {
                chosen = ahead;
                chosenCell = cell;
            }
        }
        if (chosen < 0)
            return false;
        code = chosen;
        at = chosenCell;
        if (grid.isCenter[indexOf(at)])
            return true;
    }
    return false;
}

int64_t directSteps(GridPosition from, const std::vector<GridPosition> &to)
{
    int64_t nearest = std::numeric_limits<int64_t>::max();
    for (const GridPosition cell : to)
        nearest = std::min(nearest, stepsBetween(from, cell));
    return nearest;
}

LayoutMeasures layoutLengths(
    const std::vector<GridPosition> &sites, const std::vector<GridPosition> &centerCells)
{
    // The cells between two ends a given number of steps apart: one fewer than the steps.
    const auto between = [](int64_t steps) { return std::max<int64_t>(0, steps - 1); };
    LayoutMeasures lengths;
    for (const GridPosition site : sites)
        lengths.starLength += between(directSteps(site, centerCells));

    // Prim's algorithm from the center: grow the tree by the nearest site outside it.
    std::vector<int64_t> distance;
    for (const GridPosition site : sites)
        distance.push_back(between(directSteps(site, centerCells)));
    std::vector<bool> inTree(sites.size(), false);
    for (size_t added = 0; added < sites.size(); ++added) {
        size_t nearest = sites.size();
        for (size_t i = 0; i < sites.size(); ++i) {
            if (!inTree[i] && (nearest == sites.size() || distance[i] < distance[nearest]))
                nearest = i;
        }
        inTree[nearest] = true;
        lengths.treeLength += distance[nearest];
        for (size_t i = 0; i < sites.size(); ++i) {
            if (!inTree[i])
                distance[i] =
                    std::min(distance[i], between(stepsBetween(sites[nearest], sites[i])));
        }
    }
    return lengths;
}

LayoutRoutes layoutRoutes(const Layout &layout)
{
    LayoutRoutes routes;
    std::vector<GridPosition> goalCells;
    for (int32_t row = 0; row < layout.rows; ++row) {
        for (int32_t column = 0; column < layout.columns; ++column) {
            if (layout.isGoal(column, row))
                goalCells.push_back({ column, row });
        }
    }
    const double homes = double(layout.homes.size());
    // Without walls every route is as short as the plain differences say. Their formulas cost
    // a comparison per home and goal cell or pair of homes, the searches some per cell: the
    // formulas serve unless the homes are very many.
    if (layout.walls.empty()
        && homes * (homes + double(goalCells.size())) <= 16.0 * double(layout.cellCount())) {
        routes.lengths = layoutLengths(layout.homes, goalCells);
        for (const GridPosition home : layout.homes)
            routes.direct.push_back(directSteps(home, goalCells));
        return routes;
    }

    const size_t cells = layout.cellCount();
    const int32_t columns = layout.columns;
    // The step rule of the agents on the grid as it is, without the wrap.
    const auto isBlocked = [&](int32_t column, int32_t row, int32_t dx, int32_t dy) {
        const auto isOut = [&](int32_t c, int32_t r) {
            return c < 0 || c >= layout.columns || r < 0 || r >= layout.rows || layout.isWall(c, r);
        };
        return isOut(column + dx, row + dy)
            || (dx != 0 && dy != 0 && isOut(column + dx, row) && isOut(column, row + dy));
    };
    std::vector<int32_t> steps(cells, -1);
    std::vector<int32_t> owner(cells, -1);
    std::vector<uint32_t> queue;
    queue.reserve(cells);
    // Breadth first from the cells already queued, each reached cell taking the owner of the
    // cell it was reached from.
    const auto search = [&] {
        for (size_t next = 0; next < queue.size(); ++next) {
            const uint32_t cell = queue[next];
            const auto column = int32_t(cell % uint32_t(columns));
            const auto row = int32_t(cell / uint32_t(columns));
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    if ((dx == 0 && dy == 0) || isBlocked(column, row, dx, dy))
                        continue;
                    const size_t to = layout.indexOf(column + dx, row + dy);
                    if (steps[to] >= 0)
                        continue;
                    steps[to] = steps[cell] + 1;
                    owner[to] = owner[cell];
                    queue.push_back(uint32_t(to));
                }
            }
        }
    };
    const auto start = [&](GridPosition cell, int32_t label) {
        const size_t i = layout.indexOf(cell.column, cell.row);
        if (steps[i] >= 0)
            return;
        steps[i] = 0;
        owner[i] = label;
        queue.push_back(uint32_t(i));
    };

    // The star: from the goal cells alone.
    for (const GridPosition goal : goalCells)
        start(goal, 0);
    search();
    for (const GridPosition home : layout.homes) {
        const int32_t direct = steps[layout.indexOf(home.column, home.row)];
        routes.direct.push_back(direct);
        routes.lengths.starLength += std::max<int64_t>(0, int64_t(direct) - 1);
    }

    // The tree: from the goals (owner 0) and each home's cell (owner 1 + its first home) at
    // once, every cell owned by its nearest. Where the cells of two owners meet, the routes from
    // them meet: the minimum spanning tree of those meetings, each as long as its two routes and
    // the step between, is a minimum spanning tree of the routes between every two of them
    // (Mehlhorn, 1988). Kruskal's algorithm takes it, and keeps the part that holds the goals.
    std::fill(steps.begin(), steps.end(), -1);
    queue.clear();
    for (const GridPosition goal : goalCells)
        start(goal, 0);
    for (size_t home = 0; home < layout.homes.size(); ++home)
        start(layout.homes[home], int32_t(home) + 1);
    search();
    std::vector<std::tuple<int64_t, int32_t, int32_t>> meetings;
    for (size_t cell = 0; cell < cells; ++cell) {
        if (steps[cell] < 0)
            continue;
        const auto column = int32_t(cell % size_t(columns));
        const auto row = int32_t(cell / size_t(columns));
        for (const auto &[dx, dy] : { std::pair { 1, 0 }, { 1, 1 }, { 0, 1 }, { -1, 1 } }) {
            if (isBlocked(column, row, dx, dy))
                continue;
            const size_t to = layout.indexOf(column + dx, row + dy);
            if (owner[to] != owner[cell])
                meetings.emplace_back(int64_t(steps[cell]) + 1 + steps[to], owner[cell], owner[to]);
        }
    }
    std::sort(meetings.begin(), meetings.end());
    std::vector<int32_t> parent(layout.homes.size() + 1);
    std::iota(parent.begin(), parent.end(), 0);
    const auto rootOf = [&](int32_t node) {
        while (parent[size_t(node)] != node)
            node = parent[size_t(node)] = parent[size_t(parent[size_t(node)])];
        return node;
    };
    std::vector<int64_t> joinedAt(parent.size(), 0); // by each tree's root: its length
    for (const auto &[length, a, b] : meetings) {
        const int32_t from = rootOf(a);
        const int32_t to = rootOf(b);
        if (from == to)
            continue;
        const int32_t low = std::min(from, to);
        const int32_t high = std::max(from, to);
        parent[size_t(high)] = low;
        joinedAt[size_t(low)] += joinedAt[size_t(high)] + std::max<int64_t>(0, length - 1);
    }
    routes.lengths.treeLength = joinedAt[0];
    return routes;
}

const std::vector<std::string> &measureNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const MeasureColumn &column : kColumns)
            list.emplace_back(column.name);
        return list;
    }();
    return names;
}

std::vector<std::string> regionMeasureNames(const std::vector<std::string> &regionNames)
{
    std::vector<std::string> names;
    for (const std::string &region : regionNames) {
        names.push_back("trail_cells_" + region);
        names.push_back("agents_" + region);
    }
    return names;
}

std::string measuresHeader(const std::vector<std::string> &regionNames)
{
    std::string header = "step";
    for (const MeasureColumn &column : kColumns)
        header.append(1, ',').append(column.name);
    for (const std::string &name : regionMeasureNames(regionNames))
        header.append(1, ',').append(name);
    return header + "\n";
}

std::string measuresRow(const TrailMeasures &measures)
{
    // Every column but the two ratios is a whole number; written straight from the fields, as
    // the batch runner may write a row every step.
    const StepMeasures &t = measures.tally;
    const NetworkMeasures &n = measures.network;
    std::string row;
    row.reserve(128);
    for (const int64_t value : { measures.step, int64_t(t.count), t.trailCells, t.centerArrivals,
             t.homeArrivals, int64_t(t.returning), t.markTotal, int64_t(n.trailComponents),
             int64_t(n.specks), int64_t(n.largestTrail), int64_t(n.sitesJoined), n.trailLength })
        row.append(std::to_string(value)).append(1, ',');
    // The text of a rounded ratio is that of the ratio itself.
    row.append(ratioText(unroundedDirectness(measures))).append(1, ',');
    row.append(ratioText(unroundedDetour(measures))).append(1, ',');
    row.append(std::to_string(n.followable)).append(1, ',');
    row.append(roundTripText(t)).append(1, ',').append(std::to_string(t.idleAgents));
    for (const RegionMeasures &region : measures.regions) {
        row.append(1, ',').append(std::to_string(region.trailCells));
        row.append(1, ',').append(std::to_string(region.agents));
    }
    return row.append(1, '\n');
}

std::optional<double> measureValue(const TrailMeasures &measures, const std::string &name)
{
    if (const MeasureColumn *column = columnNamed(name))
        return column->value(measures);
    for (const RegionMeasures &region : measures.regions) {
        if (name.size() == region.name.size() + 12 && name.starts_with("trail_cells_")
            && name.ends_with(region.name))
            return double(region.trailCells);
        if (name.size() == region.name.size() + 7 && name.starts_with("agents_")
            && name.ends_with(region.name))
            return double(region.agents);
    }
    return std::nullopt;
}

std::string measureText(const TrailMeasures &measures, const std::string &name)
{
    if (name == "directness" || name == "detour")
        return ratioText(*measureValue(measures, name));
    if (name == "round_trip_steps")
        return roundTripText(measures.tally);
    const std::optional<double> value = measureValue(measures, name);
    // Every other measure is a whole number, exact in a double.
    return value ? std::to_string(int64_t(*value)) : std::string();
}

bool isNetworkMeasure(const std::string &name)
{
    const MeasureColumn *column = columnNamed(name);
    return column && column->isNetwork;
}

TrailMeasures measureWorld(const World &world, NetworkMeasurer *network,
    std::optional<int32_t> trailThreshold, bool withMarks)
{
    TrailMeasures measures;
    measures.tally = world.stepMeasures(withMarks);
    measures.step = world.StepCount - 1;
    const int32_t threshold = trailThreshold.value_or(measures.tally.visibilityThreshold);
    if (threshold != measures.tally.visibilityThreshold) {
        // The step tallied its trail cells by the visibility threshold: count them again.
        measures.tally.trailCells = std::count_if(world.Cells.Mark.begin(), world.Cells.Mark.end(),
            [threshold](int32_t mark) { return mark > threshold; });
    }
    if (network)
        measures.network = network->measure(world, threshold);
    const Layout &layout = world.layout();
    if (!layout.regionNames.empty()) {
        measures.regions.resize(layout.regionNames.size());
        for (size_t k = 0; k < layout.regionNames.size(); ++k)
            measures.regions[k].name = layout.regionNames[k];
        if (layout.regions.size() == world.Cells.Mark.size()) {
            for (size_t cell = 0; cell < layout.regions.size(); ++cell) {
                if (const uint8_t region = layout.regions[cell];
                    region != 0 && world.Cells.Mark[cell] > threshold)
                    ++measures.regions[size_t(region) - 1].trailCells;
            }
            for (const TAgent &agent : world.Agents) {
                if (const uint8_t region = layout.regions[layout.indexOf(agent.CellX, agent.CellY)];
                    region != 0)
                    ++measures.regions[size_t(region) - 1].agents;
            }
        }
    }
    return measures;
}
