#pragma once

// The network measures computed literally, for clarity only, for the tests to hold the fast ones
// against: groups by repeated relaxation of labels, the tree by Kruskal's algorithm, the
// skeleton by whole-grid passes of the thinning, each route by its own breadth-first search from
// the site, and the walker step by step.
#include "TrailMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <numeric>
#include <tuple>
#include <vector>

struct LiteralNetwork {
    int32_t components = 0; // of kSmallestTrail cells or more
    int32_t specks = 0;
    int32_t largest = 0;
    int32_t sitesJoined = 0;
    int32_t sitesJoinedAtSetup = 0;
    int64_t starLength = 0;
    int64_t treeLength = 0;
    int64_t trailLength = 0;
    std::vector<double> detours; // route / direct of each joined site outside the center
    int32_t followable = 0;
};

// Labels every member cell with the smallest index in its group: each round gives every member
// the smallest label among itself and its eight wrapped neighbours, until nothing changes.
inline std::vector<int64_t> literalGroups(const TrailGrid &grid, const std::vector<bool> &isMember)
{
    const int32_t columns = grid.columns;
    const int32_t rows = grid.rows;
    std::vector<int64_t> label(isMember.size(), -1);
    for (size_t i = 0; i < isMember.size(); ++i)
        label[i] = isMember[i] ? int64_t(i) : -1;
    for (bool changed = true; changed;) {
        changed = false;
        for (int32_t row = 0; row < rows; ++row) {
            for (int32_t column = 0; column < columns; ++column) {
                const size_t i = size_t(row * columns + column);
                if (!isMember[i])
                    continue;
                for (int32_t dy = -1; dy <= 1; ++dy) {
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const size_t n = size_t(((row + dy + rows) % rows) * columns
                            + (column + dx + columns) % columns);
                        if (isMember[n] && label[n] < label[i]) {
                            label[i] = label[n];
                            changed = true;
                        }
                    }
                }
            }
        }
    }
    return label;
}

// Steps as agents aim: no wrap.
inline int64_t literalDistance(GridPosition a, GridPosition b)
{
    return std::max(std::abs(a.column - b.column), std::abs(a.row - b.row));
}

// Kruskal's algorithm over the center (node 0, all its cells) and the sites: the shortest edges
// first, each one that joins two trees. An edge costs the cells between its ends.
inline int64_t literalTree(
    const std::vector<GridPosition> &sites, const std::vector<GridPosition> &centerCells)
{
    const auto toCenter = [&](GridPosition site) {
        int64_t nearest = 1 << 30;
        for (const GridPosition cell : centerCells)
            nearest = std::min(nearest, literalDistance(site, cell));
        return nearest;
    };
    std::vector<std::tuple<int64_t, size_t, size_t>> edges;
    for (size_t a = 0; a < sites.size(); ++a) {
        edges.emplace_back(std::max<int64_t>(0, toCenter(sites[a]) - 1), 0, a + 1);
        for (size_t b = a + 1; b < sites.size(); ++b)
            edges.emplace_back(
                std::max<int64_t>(0, literalDistance(sites[a], sites[b]) - 1), a + 1, b + 1);
    }
    std::sort(edges.begin(), edges.end());
    std::vector<size_t> tree(sites.size() + 1);
    std::iota(tree.begin(), tree.end(), 0);
    int64_t length = 0;
    for (const auto &[distance, a, b] : edges) {
        const size_t from = tree[a];
        const size_t to = tree[b];
        if (from == to)
            continue;
        length += distance;
        std::replace(tree.begin(), tree.end(), from, to);
    }
    return length;
}

// Zhang and Suen's thinning as first published, on the wrapping grid (or, not wrapping, with
// nothing outside it): two sub-passes over the
// whole image, each deciding every cell on the image as it was, until neither takes a cell. The
// anchors are in the image and never taken; the cells left that are not anchors are counted.
inline int64_t literalSkeletonCells(std::vector<bool> image, const std::vector<bool> &isAnchor,
    int32_t columns, int32_t rows, bool wraps = true)
{
    const auto at = [&](int32_t column, int32_t row) {
        if (!wraps && (column < 0 || column >= columns || row < 0 || row >= rows))
            return 0;
        return int32_t(
            image[size_t(((row + rows) % rows) * columns + (column + columns) % columns)]);
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<size_t> removed;
            for (int32_t y = 0; y < rows; ++y) {
                for (int32_t x = 0; x < columns; ++x) {
                    if (!at(x, y) || isAnchor[size_t(y * columns + x)])
                        continue;
                    const int32_t p2 = at(x, y - 1), p3 = at(x + 1, y - 1), p4 = at(x + 1, y),
                                  p5 = at(x + 1, y + 1), p6 = at(x, y + 1), p7 = at(x - 1, y + 1),
                                  p8 = at(x - 1, y), p9 = at(x - 1, y - 1);
                    const int32_t b = p2 + p3 + p4 + p5 + p6 + p7 + p8 + p9;
                    const int32_t ring[9] = { p2, p3, p4, p5, p6, p7, p8, p9, p2 };
                    int32_t a = 0;
                    for (int i = 0; i < 8; ++i)
                        a += ring[i] == 0 && ring[i + 1] == 1;
                    const bool sides = pass == 0 ? p2 * p4 * p6 == 0 && p4 * p6 * p8 == 0
                                                 : p2 * p4 * p8 == 0 && p2 * p6 * p8 == 0;
                    if (b >= 2 && b <= 6 && a == 1 && sides)
                        removed.push_back(size_t(y * columns + x));
                }
            }
            for (const size_t i : removed)
                image[i] = false;
            changed = changed || !removed.empty();
        }
    }
    int64_t cells = 0;
    for (size_t i = 0; i < image.size(); ++i)
        cells += image[i] && !isAnchor[i] ? 1 : 0;
    return cells;
}

// Steps from the site to the nearest center cell through passable cells, -1 when none is reached.
inline int64_t literalRoute(
    const TrailGrid &grid, const std::vector<bool> &isPassable, GridPosition site)
{
    const int32_t columns = grid.columns;
    const int32_t rows = grid.rows;
    std::vector<int64_t> steps(isPassable.size(), -1);
    std::deque<GridPosition> queue { site };
    steps[size_t(site.row * columns + site.column)] = 0;
    while (!queue.empty()) {
        const GridPosition cell = queue.front();
        queue.pop_front();
        const int64_t here = steps[size_t(cell.row * columns + cell.column)];
        if (grid.isCenter[size_t(cell.row * columns + cell.column)])
            return here;
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const GridPosition next { (cell.column + dx + columns) % columns,
                    (cell.row + dy + rows) % rows };
                const size_t n = size_t(next.row * columns + next.column);
                if (isPassable[n] && steps[n] < 0) {
                    steps[n] = here + 1;
                    queue.push_back(next);
                }
            }
        }
    }
    return -1;
}

// The walker that follows the marks, step by step: its eight directions by growing angle, the
// direction to the center's middle first, then always the three ahead.
inline bool literalFollows(const TrailGrid &grid, GridPosition site, int64_t direct)
{
    const int32_t columns = grid.columns;
    const auto index = [&](GridPosition p) { return size_t(p.row * columns + p.column); };
    if (grid.isCenter[index(site)])
        return true;
    std::vector<std::pair<int32_t, int32_t>> directions;
    for (int32_t turn = 0; turn < 8; ++turn) {
        const double angle = (45.0 + 45.0 * turn) * M_PI / 180.0;
        directions.emplace_back(int32_t(std::lround(std::cos(angle) * std::sqrt(2.0))),
            int32_t(std::lround(std::sin(angle) * std::sqrt(2.0))));
    }
    const auto sign = [](int32_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };
    const std::pair<int32_t, int32_t> aim { sign(grid.center.column - site.column),
        sign(grid.center.row - site.row) };
    int32_t facing =
        int32_t(std::find(directions.begin(), directions.end(), aim) - directions.begin());
    GridPosition at = site;
    for (int64_t step = 0; step < kFollowStepsPerDirectStep * direct; ++step) {
        int32_t best = -1;
        int32_t bestMark = 0;
        for (const int32_t turn : { -1, 0, 1 }) {
            const int32_t d = (facing + turn + 8) % 8;
            const GridPosition cell { (at.column + directions[size_t(d)].first + columns) % columns,
                (at.row + directions[size_t(d)].second + grid.rows) % grid.rows };
            const int32_t mark = grid.marks[index(cell)];
            if ((mark > grid.trailThreshold || grid.isCenter[index(cell)])
                && (best < 0 || mark > bestMark)) {
                best = d;
                bestMark = mark;
            }
        }
        if (best < 0)
            return false;
        facing = best;
        at = { (at.column + directions[size_t(best)].first + columns) % columns,
            (at.row + directions[size_t(best)].second + grid.rows) % grid.rows };
        if (grid.isCenter[index(at)])
            return true;
    }
    return false;
}

inline LiteralNetwork literalNetwork(const TrailGrid &grid)
{
    const int32_t columns = grid.columns;
    const int32_t rows = grid.rows;
    const size_t cells = size_t(columns) * size_t(rows);
    std::vector<bool> isTrail(cells), isPassable(cells), isFixed(cells);
    std::vector<GridPosition> centerCells { grid.center };
    for (size_t i = 0; i < cells; ++i) {
        isTrail[i] = grid.marks[i] > grid.trailThreshold;
        isFixed[i] = grid.isSite[i] || grid.isCenter[i];
        isPassable[i] = isTrail[i] || isFixed[i];
        if (grid.isCenter[i])
            centerCells.push_back({ int32_t(i % size_t(columns)), int32_t(i / size_t(columns)) });
    }
    LiteralNetwork result;
    const std::vector<int64_t> trails = literalGroups(grid, isTrail);
    std::map<int64_t, int32_t> sizes;
    for (const int64_t label : trails) {
        if (label >= 0)
            ++sizes[label];
    }
    for (const auto &[label, size] : sizes) {
        ++(size >= kSmallestTrail ? result.components : result.specks);
        result.largest = std::max(result.largest, size);
    }
    const auto at = [&](GridPosition p) { return size_t(p.row * columns + p.column); };
    const std::vector<int64_t> joined = literalGroups(grid, isPassable);
    const std::vector<int64_t> fixed = literalGroups(grid, isFixed);
    for (const GridPosition site : grid.sites) {
        result.sitesJoined += joined[at(site)] == joined[at(grid.center)] ? 1 : 0;
        result.sitesJoinedAtSetup += fixed[at(site)] == fixed[at(grid.center)] ? 1 : 0;
    }

    // The trail length: the groups with a cell in or beside a site or a center cell.
    std::map<int64_t, bool> touches;
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; ++column) {
            const int64_t label = trails[size_t(row * columns + column)];
            for (int32_t dy = -1; dy <= 1 && label >= 0; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    if (isFixed[size_t(((row + dy + rows) % rows) * columns
                            + (column + dx + columns) % columns)])
                        touches[label] = true;
                }
            }
        }
    }
    std::vector<bool> image(cells);
    for (size_t i = 0; i < cells; ++i)
        image[i] = isFixed[i] || (trails[i] >= 0 && touches[trails[i]]);
    result.trailLength = literalSkeletonCells(image, isFixed, columns, rows);

    for (const GridPosition site : grid.sites) {
        int64_t direct = 1 << 30;
        for (const GridPosition cell : centerCells)
            direct = std::min(direct, literalDistance(site, cell));
        result.starLength += std::max<int64_t>(0, direct - 1);
        if (direct > 0 && joined[at(site)] == joined[at(grid.center)])
            result.detours.push_back(double(literalRoute(grid, isPassable, site)) / double(direct));
        result.followable += literalFollows(grid, site, direct) ? 1 : 0;
    }
    result.treeLength = literalTree(grid.sites, centerCells);
    return result;
}

// ---- arenas ----

// Whether an agent may step from a cell by (dx, dy): onto a cell of the grid that is not wall
// (across an edge only with `wrap`), and not diagonally where both cells beside the step are wall
// or outside.
inline bool literalMayStep(
    const Layout &layout, int32_t column, int32_t row, int32_t dx, int32_t dy, bool wrap)
{
    const auto isClosed = [&](int32_t c, int32_t r) {
        if (wrap) {
            c = (c + layout.columns) % layout.columns;
            r = (r + layout.rows) % layout.rows;
        } else if (c < 0 || c >= layout.columns || r < 0 || r >= layout.rows) {
            return true;
        }
        return !layout.walls.empty() && layout.walls[size_t(r * layout.columns + c)] != 0;
    };
    if (isClosed(column + dx, row + dy))
        return false;
    return !(dx != 0 && dy != 0 && isClosed(column + dx, row) && isClosed(column, row + dy));
}

// The cell a step leads to, wrapped.
inline size_t literalStepped(
    const Layout &layout, int32_t column, int32_t row, int32_t dx, int32_t dy)
{
    return size_t(((row + dy + layout.rows) % layout.rows) * layout.columns
        + (column + dx + layout.columns) % layout.columns);
}

// Steps of the shortest route from the `from` cells to every cell through the passable cells,
// -1 where none reaches; breadth first, a step at a time.
inline std::vector<int64_t> literalSteps(const Layout &layout, const std::vector<size_t> &from,
    const std::vector<bool> &isPassable, bool wrap)
{
    std::vector<int64_t> steps(layout.cellCount(), -1);
    std::deque<size_t> queue;
    for (const size_t cell : from) {
        if (steps[cell] < 0) {
            steps[cell] = 0;
            queue.push_back(cell);
        }
    }
    while (!queue.empty()) {
        const size_t cell = queue.front();
        queue.pop_front();
        const auto column = int32_t(cell % size_t(layout.columns));
        const auto row = int32_t(cell / size_t(layout.columns));
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                if ((dx == 0 && dy == 0) || !literalMayStep(layout, column, row, dx, dy, wrap))
                    continue;
                const size_t next = literalStepped(layout, column, row, dx, dy);
                if (isPassable[next] && steps[next] < 0) {
                    steps[next] = steps[cell] + 1;
                    queue.push_back(next);
                }
            }
        }
    }
    return steps;
}

// Labels every member cell with the smallest index of its group, members joined by the steps an
// agent may take, until nothing changes.
inline std::vector<int64_t> literalArenaGroups(
    const Layout &layout, const std::vector<bool> &isMember)
{
    std::vector<int64_t> label(isMember.size(), -1);
    for (size_t i = 0; i < isMember.size(); ++i)
        label[i] = isMember[i] ? int64_t(i) : -1;
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < isMember.size(); ++i) {
            if (!isMember[i])
                continue;
            const auto column = int32_t(i % size_t(layout.columns));
            const auto row = int32_t(i / size_t(layout.columns));
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    if (!literalMayStep(layout, column, row, dx, dy, layout.wraps))
                        continue;
                    const size_t n = literalStepped(layout, column, row, dx, dy);
                    if (isMember[n] && label[n] < label[i]) {
                        label[i] = label[n];
                        changed = true;
                    }
                }
            }
        }
    }
    return label;
}

// The walker of followsToCenter in an arena: first facing the home's aim, never stepping where
// an agent may not.
inline bool literalArenaFollows(const TrailGrid &grid, const Layout &layout, GridPosition site,
    GridPosition aim, int64_t direct)
{
    const auto index = [&](GridPosition p) { return size_t(p.row * grid.columns + p.column); };
    if (grid.isCenter[index(site)])
        return true;
    std::vector<std::pair<int32_t, int32_t>> directions;
    for (int32_t turn = 0; turn < 8; ++turn) {
        const double angle = (45.0 + 45.0 * turn) * M_PI / 180.0;
        directions.emplace_back(int32_t(std::lround(std::cos(angle) * std::sqrt(2.0))),
            int32_t(std::lround(std::sin(angle) * std::sqrt(2.0))));
    }
    const auto sign = [](int32_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };
    int32_t facing =
        int32_t(std::find(directions.begin(), directions.end(),
                    std::pair { sign(aim.column - site.column), sign(aim.row - site.row) })
            - directions.begin());
    GridPosition at = site;
    for (int64_t step = 0; step < kFollowStepsPerDirectStep * direct; ++step) {
        int32_t best = -1;
        int32_t bestMark = 0;
        for (const int32_t turn : { -1, 0, 1 }) {
            const int32_t d = (facing + turn + 8) % 8;
            const auto [dx, dy] = directions[size_t(d)];
            if (!literalMayStep(layout, at.column, at.row, dx, dy, layout.wraps))
                continue;
            const size_t cell = literalStepped(layout, at.column, at.row, dx, dy);
            const int32_t mark = grid.marks[cell];
            if ((mark > grid.trailThreshold || grid.isCenter[cell])
                && (best < 0 || mark > bestMark)) {
                best = d;
                bestMark = mark;
            }
        }
        if (best < 0)
            return false;
        facing = best;
        const size_t cell = literalStepped(layout, at.column, at.row,
            directions[size_t(best)].first, directions[size_t(best)].second);
        at = { int32_t(cell % size_t(grid.columns)), int32_t(cell / size_t(grid.columns)) };
        if (grid.isCenter[cell])
            return true;
    }
    return false;
}

// The network measures of an arena's grid, literally: the homes are the sites, every goal cell
// is the center (one node of the tree), routes for the star and the tree go around walls without
// the wrap, and groups, routes through the network and the walker follow the arena's wrap and the
// agents' step rule. Each route is its own breadth-first search; the tree is Kruskal's over every
// pair.
inline LiteralNetwork literalArenaNetwork(const TrailGrid &grid)
{
    const Layout &layout = *grid.arena;
    const size_t cells = layout.cellCount();
    std::vector<bool> isTrail(cells), isFixed(cells), isPassable(cells), isFree(cells);
    std::vector<size_t> goals;
    for (size_t i = 0; i < cells; ++i) {
        isTrail[i] = grid.marks[i] > grid.trailThreshold;
        isFixed[i] = grid.isSite[i] || grid.isCenter[i];
        isPassable[i] = isTrail[i] || isFixed[i];
        isFree[i] = layout.walls.empty() || layout.walls[i] == 0;
        if (layout.goals[i] != 0)
            goals.push_back(i);
    }
    const auto at = [&](GridPosition p) { return size_t(p.row * layout.columns + p.column); };
    LiteralNetwork result;
    const std::vector<int64_t> trails = literalArenaGroups(layout, isTrail);
    std::map<int64_t, int32_t> sizes;
    for (const int64_t label : trails) {
        if (label >= 0)
            ++sizes[label];
    }
    for (const auto &[label, size] : sizes) {
        ++(size >= kSmallestTrail ? result.components : result.specks);
        result.largest = std::max(result.largest, size);
    }
    const std::vector<int64_t> joined = literalArenaGroups(layout, isPassable);
    const std::vector<int64_t> fixed = literalArenaGroups(layout, isFixed);
    const auto reachesGoal = [&](const std::vector<int64_t> &labels, GridPosition home) {
        return std::any_of(goals.begin(), goals.end(),
            [&](size_t goal) { return labels[goal] == labels[at(home)]; });
    };

    // The trail length: the groups with a cell on or a step from a home or a goal cell.
    std::map<int64_t, bool> touches;
    for (size_t i = 0; i < cells; ++i) {
        if (trails[i] < 0)
            continue;
        const auto column = int32_t(i % size_t(layout.columns));
        const auto row = int32_t(i / size_t(layout.columns));
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                if (literalMayStep(layout, column, row, dx, dy, layout.wraps)
                    && isFixed[literalStepped(layout, column, row, dx, dy)])
                    touches[trails[i]] = true;
            }
        }
    }
    std::vector<bool> image(cells);
    for (size_t i = 0; i < cells; ++i)
        image[i] = isFixed[i] || (trails[i] >= 0 && touches[trails[i]]);
    result.trailLength =
        literalSkeletonCells(image, isFixed, layout.columns, layout.rows, layout.wraps);

    // The star, the detours and the walkers.
    const std::vector<int64_t> toGoal = literalSteps(layout, goals, isFree, false);
    const std::vector<int64_t> throughNetwork =
        literalSteps(layout, goals, isPassable, layout.wraps);
    const std::vector<GridPosition> aims = goalAims(layout);
    for (size_t home = 0; home < layout.homes.size(); ++home) {
        const GridPosition site = layout.homes[home];
        const int64_t direct = toGoal[at(site)];
        result.sitesJoined += reachesGoal(joined, site) ? 1 : 0;
        result.sitesJoinedAtSetup += reachesGoal(fixed, site) ? 1 : 0;
        result.starLength += std::max<int64_t>(0, direct - 1);
        if (direct > 0 && reachesGoal(joined, site))
            result.detours.push_back(double(throughNetwork[at(site)]) / double(direct));
        result.followable +=
            direct >= 0 && literalArenaFollows(grid, layout, site, aims[home], direct);
    }

    // The tree: node 0 the goals, node 1 + i the home i; an edge between every two nodes that a
    // route joins, costing the cells between them.
    std::vector<std::tuple<int64_t, size_t, size_t>> edges;
    for (size_t a = 0; a < layout.homes.size(); ++a) {
        if (toGoal[at(layout.homes[a])] >= 0)
            edges.emplace_back(std::max<int64_t>(0, toGoal[at(layout.homes[a])] - 1), 0, a + 1);
        const std::vector<int64_t> fromHome =
            literalSteps(layout, { at(layout.homes[a]) }, isFree, false);
        for (size_t b = a + 1; b < layout.homes.size(); ++b) {
            if (fromHome[at(layout.homes[b])] >= 0)
                edges.emplace_back(
                    std::max<int64_t>(0, fromHome[at(layout.homes[b])] - 1), a + 1, b + 1);
        }
    }
    std::sort(edges.begin(), edges.end());
    std::vector<size_t> tree(layout.homes.size() + 1);
    std::iota(tree.begin(), tree.end(), 0);
    std::vector<int64_t> length(tree.size(), 0);
    for (const auto &[distance, a, b] : edges) {
        const size_t from = tree[a];
        const size_t to = tree[b];
        if (from == to)
            continue;
        length[to] += length[from] + distance;
        std::replace(tree.begin(), tree.end(), from, to);
    }
    result.treeLength = length[tree[0]];
    return result;
}
