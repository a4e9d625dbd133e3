#include "TrailMeasures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

namespace {
// Agent steps between two cells on the wrapping grid: a step moves one column and one row at
// most, and may cross an edge.
int64_t stepsBetween(GridPosition a, GridPosition b, int32_t columns, int32_t rows)
{
    const int64_t dx = std::abs(int64_t(a.column) - b.column);
    const int64_t dy = std::abs(int64_t(a.row) - b.row);
    return std::max(std::min(dx, columns - dx), std::min(dy, rows - dy));
}

std::string ratioText(double ratio)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", ratio);
    return text;
}

struct MeasureColumn {
    const char *name;
    bool isNetwork;
    double (*value)(const TrailMeasures &);
};

const std::array<MeasureColumn, 10> kColumns { {
    { "count", false, [](const TrailMeasures &m) { return double(m.tally.count); } },
    { "trail_cells", false, [](const TrailMeasures &m) { return double(m.tally.trailCells); } },
    { "center_arrivals", false,
        [](const TrailMeasures &m) { return double(m.tally.centerArrivals); } },
    { "home_arrivals", false, [](const TrailMeasures &m) { return double(m.tally.homeArrivals); } },
    { "returning", false, [](const TrailMeasures &m) { return double(m.tally.returning); } },
    { "mark_total", false, [](const TrailMeasures &m) { return double(m.tally.markTotal); } },
    { "trail_components", true,
        [](const TrailMeasures &m) { return double(m.network.trailComponents); } },
    { "largest_trail", true,
        [](const TrailMeasures &m) { return double(m.network.largestTrail); } },
    { "sites_joined", true, [](const TrailMeasures &m) { return double(m.network.sitesJoined); } },
    { "network_ratio", true, [](const TrailMeasures &m) { return m.networkRatio(); } },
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
double unroundedRatio(const TrailMeasures &measures)
{
    const int64_t length = measures.network.treeLength;
    return length > 0 ? double(measures.tally.trailCells) / double(length) : 0.0;
}
} // namespace

double TrailMeasures::networkRatio() const
{
    // Rounded as the file writes it, so that every reader of the value sees the same number.
    return std::strtod(ratioText(unroundedRatio(*this)).c_str(), nullptr);
}

std::vector<GridPosition> homeSites(const World &world)
{
    std::vector<GridPosition> sites;
    const size_t housed = std::min<size_t>(World::SiteCount, world.Agents.size());
    for (size_t i = 0; i < housed; ++i)
        sites.push_back({ world.Agents[i].HomeX, world.Agents[i].HomeY });
    const std::vector<GridPosition> homes = sites;
    for (int32_t row = 0; row < world.GridRows && sites.size() < World::SiteCount; ++row) {
        for (int32_t column = 0; column < world.GridCols && sites.size() < World::SiteCount;
             ++column) {
            const GridPosition cell { column, row };
            if (world.cell(column, row).IsSite
                && std::find(homes.begin(), homes.end(), cell) == homes.end())
                sites.push_back(cell);
        }
    }
    return sites;
}

TrailGrid trailGridOf(const World &world, int32_t visibilityThreshold)
{
    TrailGrid grid;
    grid.columns = world.GridCols;
    grid.rows = world.GridRows;
    grid.marks = world.Cells.Mark.data();
    grid.isSite = world.Cells.IsSite.data();
    grid.isCenter = world.Cells.IsCenter.data();
    grid.visibilityThreshold = visibilityThreshold;
    grid.sites = homeSites(world);
    grid.center = world.centerCell();
    return grid;
}

void NetworkMeasurer::findRuns(const TrailGrid &grid)
{
    m_runs.clear();
    m_rowStart.assign(size_t(grid.rows) + 1, 0);
    const auto columns = size_t(grid.columns);
    // A row's flags as bits, 64 cells a word, the bits past the row's end never set: the
    // comparison is one vectorised loop, and the runs come from the words' bit patterns, so that
    // a word without a trail cell, as most are, costs one test.
    m_rowFlags.assign((columns + 63) / 64 * 64, 0);
    uint8_t *const flags = m_rowFlags.data();
    const int32_t threshold = grid.visibilityThreshold;
    for (int32_t row = 0; row < grid.rows; ++row) {
        m_rowStart[size_t(row)] = int32_t(m_runs.size());
        const int32_t *marks = grid.marks + size_t(row) * columns;
        for (size_t c = 0; c < columns; ++c)
            flags[c] = marks[c] > threshold ? 1 : 0;
        int32_t runStart = -1; // of a run that goes on past the word before
        for (size_t base = 0; base < columns; base += 64) {
            // Eight flags of 0 or 1 become eight bits in one multiplication: each byte's flag
            // lands in the top byte at its own place, and no two products overlap or carry.
            uint64_t bits = 0;
            for (size_t i = 0; i < 64; i += 8) {
                uint64_t eight;
                std::memcpy(&eight, flags + base + i, sizeof eight);
                bits |= ((eight * 0x0102040810204080ULL) >> 56) << i;
            }
            if (runStart >= 0) {
                if (bits == ~uint64_t(0))
                    continue;
                const int length = __builtin_ctzll(~bits);
                m_runs.push_back({ runStart, int32_t(base) + length - 1 });
                runStart = -1;
                bits &= ~((uint64_t(1) << length) - 1);
            }
            while (bits != 0) {
                const int first = __builtin_ctzll(bits);
                // Zeros shift in from the top, so the run ends at the word's end at the latest; a
                // word of trail cells only has no zero to find.
                const int length = bits == ~uint64_t(0) ? 64 : __builtin_ctzll(~(bits >> first));
                if (first + length == 64) { // on, maybe, into the next word
                    runStart = int32_t(base) + first;
                    break;
                }
                m_runs.push_back({ int32_t(base) + first, int32_t(base) + first + length - 1 });
                bits &= ~((uint64_t(1) << (first + length)) - 1);
            }
        }
        if (runStart >= 0)
            m_runs.push_back({ runStart, grid.columns - 1 });
    }
    m_rowStart[size_t(grid.rows)] = int32_t(m_runs.size());
}

int32_t NetworkMeasurer::root(int32_t node)
{
    while (m_parent[size_t(node)] != node) {
        m_parent[size_t(node)] = m_parent[size_t(m_parent[size_t(node)])]; // path halving
        node = m_parent[size_t(node)];
    }
    return node;
}

void NetworkMeasurer::join(int32_t a, int32_t b)
{
    a = root(a);
    b = root(b);
    if (a != b)
        m_parent[size_t(std::max(a, b))] = std::min(a, b);
}

void NetworkMeasurer::joinRows(int32_t row, int32_t above, int32_t columns)
{
    // Two runs of neighbouring rows touch where their columns, widened by one, overlap; both
    // lists are ordered, so one sweep finds every such pair.
    const int32_t rowEnd = m_rowStart[size_t(row) + 1];
    const int32_t aboveEnd = m_rowStart[size_t(above) + 1];
    int32_t a = m_rowStart[size_t(above)];
    for (int32_t r = m_rowStart[size_t(row)]; r < rowEnd; ++r) {
        while (a < aboveEnd && m_runs[size_t(a)].last + 1 < m_runs[size_t(r)].first)
            ++a;
        for (int32_t b = a; b < aboveEnd && m_runs[size_t(b)].first <= m_runs[size_t(r)].last + 1;
             ++b)
            join(r, b);
    }
    // Across the left and right edges: a run at column 0 touches one at the last column.
    const int32_t rowFirst = m_rowStart[size_t(row)];
    const int32_t aboveFirst = m_rowStart[size_t(above)];
    if (rowFirst < rowEnd && aboveFirst < aboveEnd) {
        if (m_runs[size_t(rowFirst)].first == 0 && m_runs[size_t(aboveEnd - 1)].last == columns - 1)
            join(rowFirst, aboveEnd - 1);
        if (m_runs[size_t(aboveFirst)].first == 0 && m_runs[size_t(rowEnd - 1)].last == columns - 1)
            join(aboveFirst, rowEnd - 1);
    }
}

int32_t NetworkMeasurer::runAt(int32_t row, int32_t column) const
{
    const auto begin = m_runs.begin() + m_rowStart[size_t(row)];
    const auto end = m_runs.begin() + m_rowStart[size_t(row) + 1];
    const auto found = std::lower_bound(
        begin, end, column, [](const Run &run, int32_t c) { return run.last < c; });
    return found != end && found->first <= column ? int32_t(found - m_runs.begin()) : -1;
}

NetworkMeasures NetworkMeasurer::measure(const TrailGrid &grid)
{
    NetworkMeasures result;
    if (grid.columns <= 0 || grid.rows <= 0)
        return result;
    const int32_t columns = grid.columns;
    const int32_t rows = grid.rows;

    // The groups of trail cells.
    findRuns(grid);
    const auto runCount = int32_t(m_runs.size());
    m_parent.resize(size_t(runCount));
    std::iota(m_parent.begin(), m_parent.end(), 0);
    for (int32_t row = 0; row < rows; ++row) {
        const int32_t first = m_rowStart[size_t(row)];
        const int32_t end = m_rowStart[size_t(row) + 1];
        // Within a row, across the edge: a run at column 0 and one at the last column.
        if (end - first >= 2 && m_runs[size_t(first)].first == 0
            && m_runs[size_t(end - 1)].last == columns - 1)
            join(first, end - 1);
        // The row above; the first row's is the last row, across the top and bottom edges.
        if (row > 0 || rows > 1)
            joinRows(row, row > 0 ? row - 1 : rows - 1, columns);
    }
    m_groupSize.assign(size_t(runCount), 0);
    for (int32_t run = 0; run < runCount; ++run) {
        const int32_t group = root(run);
        result.trailComponents += group == run ? 1 : 0;
        m_groupSize[size_t(group)] += m_runs[size_t(run)].last - m_runs[size_t(run)].first + 1;
    }
    for (const int64_t size : m_groupSize)
        result.largestTrail = std::max(result.largestTrail, int32_t(size));

    // The sites and the center's cells become nodes of their own (one per cell), joined to the
    // runs and to each other around them; a site is joined when it ends up with the center's
    // middle cell. Nodes are found by the cell's index in a sorted list of at most 36.
    const auto indexOf = [&](GridPosition cell) {
        return uint32_t(cell.row) * uint32_t(columns) + uint32_t(cell.column);
    };
    m_bridges.clear();
    for (const GridPosition site : grid.sites)
        m_bridges.push_back(indexOf(site));
    const int32_t half = 2; // the center block reaches two cells from its middle
    for (int32_t dy = -half; dy <= half; ++dy) {
        for (int32_t dx = -half; dx <= half; ++dx) {
            const GridPosition cell { (grid.center.column + dx + columns) % columns,
                (grid.center.row + dy + rows) % rows };
            if (grid.isCenter[indexOf(cell)])
                m_bridges.push_back(indexOf(cell));
        }
    }
    m_bridges.push_back(indexOf(grid.center));
    std::sort(m_bridges.begin(), m_bridges.end());
    m_bridges.erase(std::unique(m_bridges.begin(), m_bridges.end()), m_bridges.end());
    const auto nodeOf = [&](GridPosition cell) {
        // Only a trail cell lies in a run, and its mark says so without a search.
        if (grid.marks[indexOf(cell)] > grid.visibilityThreshold)
            return runAt(cell.row, cell.column);
        const auto found = std::lower_bound(m_bridges.begin(), m_bridges.end(), indexOf(cell));
        return found != m_bridges.end() && *found == indexOf(cell)
            ? runCount + int32_t(found - m_bridges.begin())
            : -1;
    };
    m_parent.resize(size_t(runCount) + m_bridges.size());
    std::iota(m_parent.begin() + runCount, m_parent.end(), runCount);
    for (const uint32_t bridge : m_bridges) {
        const GridPosition cell { int32_t(bridge % uint32_t(columns)),
            int32_t(bridge / uint32_t(columns)) };
        const int32_t node = nodeOf(cell);
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t other = nodeOf(
                    { (cell.column + dx + columns) % columns, (cell.row + dy + rows) % rows });
                if (other >= 0)
                    join(node, other);
            }
        }
    }
    const int32_t center = root(nodeOf(grid.center));
    for (const GridPosition site : grid.sites)
        result.sitesJoined += root(nodeOf(site)) == center ? 1 : 0;

    // The tree depends only on the sites and the center, which a world keeps from its setup on.
    std::vector<GridPosition> points = grid.sites;
    points.push_back(grid.center);
    if (points != m_treePoints || columns != m_treeGrid.column || rows != m_treeGrid.row) {
        m_treeLength = spanningTreeLength(points, columns, rows);
        m_treePoints = std::move(points);
        m_treeGrid = { columns, rows };
    }
    result.treeLength = m_treeLength;
    return result;
}

int64_t spanningTreeLength(const std::vector<GridPosition> &points, int32_t columns, int32_t rows)
{
    // Prim's algorithm: grow the tree from the first point by the nearest point outside it.
    if (points.empty())
        return 0;
    std::vector<int64_t> distance(points.size(), std::numeric_limits<int64_t>::max());
    std::vector<bool> inTree(points.size(), false);
    distance[0] = 0;
    int64_t length = 0;
    for (size_t added = 0; added < points.size(); ++added) {
        size_t nearest = points.size();
        for (size_t i = 0; i < points.size(); ++i) {
            if (!inTree[i] && (nearest == points.size() || distance[i] < distance[nearest]))
                nearest = i;
        }
        inTree[nearest] = true;
        length += distance[nearest];
        for (size_t i = 0; i < points.size(); ++i) {
            if (!inTree[i])
                distance[i] =
                    std::min(distance[i], stepsBetween(points[nearest], points[i], columns, rows));
        }
    }
    return length;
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

std::string measuresHeader()
{
    std::string header = "step";
    for (const MeasureColumn &column : kColumns)
        header.append(1, ',').append(column.name);
    return header + "\n";
}

std::string measuresRow(const TrailMeasures &measures)
{
    // Every column but the ratio is a whole number; written straight from the fields, as the
    // batch runner may write a row every step.
    const StepMeasures &t = measures.tally;
    const NetworkMeasures &n = measures.network;
    std::string row;
    row.reserve(96);
    for (const int64_t value : { measures.step, int64_t(t.count), t.trailCells,
             int64_t(t.centerArrivals), int64_t(t.homeArrivals), int64_t(t.returning), t.markTotal,
             int64_t(n.trailComponents), int64_t(n.largestTrail), int64_t(n.sitesJoined) })
        row.append(std::to_string(value)).append(1, ',');
    // The text of the rounded ratio is that of the ratio itself.
    return row.append(ratioText(unroundedRatio(measures))).append(1, '\n');
}

std::optional<double> measureValue(const TrailMeasures &measures, const std::string &name)
{
    const MeasureColumn *column = columnNamed(name);
    if (!column)
        return std::nullopt;
    return column->value(measures);
}

std::string measureText(const TrailMeasures &measures, const std::string &name)
{
    if (name == "network_ratio")
        return ratioText(measures.networkRatio());
    const std::optional<double> value = measureValue(measures, name);
    // Every other measure is a whole number, exact in a double.
    return value ? std::to_string(int64_t(*value)) : std::string();
}

bool isNetworkMeasure(const std::string &name)
{
    const MeasureColumn *column = columnNamed(name);
    return column && column->isNetwork;
}

TrailMeasures measureWorld(const World &world, NetworkMeasurer *network)
{
    TrailMeasures measures;
    measures.tally = world.stepMeasures();
    measures.step = world.StepCount - 1;
    if (network)
        measures.network = network->measure(trailGridOf(world, measures.tally.visibilityThreshold));
    return measures;
}
