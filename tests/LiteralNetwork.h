#pragma once

// The network measures computed literally, for clarity only, for the tests to hold the fast ones
// against: groups by repeated relaxation of labels, the tree by Kruskal's algorithm.
#include "TrailMeasures.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>
#include <tuple>
#include <vector>

struct LiteralNetwork {
    int32_t components = 0;
    int32_t largest = 0;
    int32_t sitesJoined = 0;
    int64_t treeLength = 0;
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

inline int64_t literalDistance(GridPosition a, GridPosition b, int32_t columns, int32_t rows)
{
    const int64_t dx = std::abs(a.column - b.column);
    const int64_t dy = std::abs(a.row - b.row);
    return std::max(std::min(dx, columns - dx), std::min(dy, rows - dy));
}

// Kruskal's algorithm: the shortest edges first, each one that joins two trees.
inline int64_t literalTree(const std::vector<GridPosition> &points, int32_t columns, int32_t rows)
{
    std::vector<std::tuple<int64_t, size_t, size_t>> edges;
    for (size_t a = 0; a < points.size(); ++a) {
        for (size_t b = a + 1; b < points.size(); ++b)
            edges.emplace_back(literalDistance(points[a], points[b], columns, rows), a, b);
    }
    std::sort(edges.begin(), edges.end());
    std::vector<size_t> tree(points.size());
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

inline LiteralNetwork literalNetwork(const TrailGrid &grid)
{
    const size_t cells = size_t(grid.columns) * size_t(grid.rows);
    std::vector<bool> isTrail(cells), isPassable(cells);
    for (size_t i = 0; i < cells; ++i) {
        isTrail[i] = grid.marks[i] > grid.visibilityThreshold;
        isPassable[i] = isTrail[i] || grid.isSite[i] || grid.isCenter[i];
    }
    LiteralNetwork result;
    const std::vector<int64_t> trails = literalGroups(grid, isTrail);
    std::map<int64_t, int32_t> sizes;
    for (const int64_t label : trails) {
        if (label >= 0)
            ++sizes[label];
    }
    result.components = int32_t(sizes.size());
    for (const auto &[label, size] : sizes)
        result.largest = std::max(result.largest, size);
    const std::vector<int64_t> joined = literalGroups(grid, isPassable);
    const auto at = [&](GridPosition p) { return size_t(p.row * grid.columns + p.column); };
    for (const GridPosition site : grid.sites)
        result.sitesJoined += joined[at(site)] == joined[at(grid.center)] ? 1 : 0;
    std::vector<GridPosition> points = grid.sites;
    points.push_back(grid.center);
    result.treeLength = literalTree(points, grid.columns, grid.rows);
    return result;
}
