#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A grid position: column and row.
struct GridPosition {
    int32_t column = 0;
    int32_t row = 0;
    friend bool operator==(GridPosition, GridPosition) = default;
};

// The situation a world is set in: the grid's size, whether its edges wrap, which cells are wall,
// where the agents live, where they go, and the named regions that the measures count. The
// default world's layout is the one a seed draws at each setup (ten homes at random, a 5 x 5
// goal block in the middle, no walls, wrapping edges); an arena's is given by its file or drawn
// in the window. Cell arrays hold one byte a cell, row by row.
struct Layout {
    // The largest arena side: 4096 x 4096 cells keep a world's cells and agents within 1 GiB.
    static constexpr int32_t kMaxSide = 4096;
    // Region numbers are bytes, 0 meaning none.
    static constexpr size_t kMaxRegions = 255;
    // Agent i lives at home i mod the number of homes, and no world holds more agents.
    static constexpr size_t kMaxHomes = 1000000;

    std::string name; // empty for the default world
    int32_t columns = 0;
    int32_t rows = 0;
    bool wraps = true; // false: the outside of the grid is wall
    std::vector<uint8_t> walls; // 1 wall; empty when no cell is wall
    std::vector<uint8_t> goals; // 1 goal: an outbound agent that steps onto it turns for home
    // The home of agent i is homes[i % homes.size()]; a cell may be listed more than once.
    std::vector<GridPosition> homes;
    std::vector<uint8_t> regions; // 0 no region, k the region regionNames[k - 1]; may be empty
    std::vector<std::string> regionNames;

    size_t cellCount() const { return size_t(columns) * size_t(rows); }
    size_t indexOf(int32_t column, int32_t row) const
    {
        return size_t(row) * size_t(columns) + size_t(column);
    }
    bool isWall(int32_t column, int32_t row) const
    {
        return !walls.empty() && walls[indexOf(column, row)] != 0;
    }
    bool isGoal(int32_t column, int32_t row) const { return goals[indexOf(column, row)] != 0; }
    // Whether any cell is wall or the edges are closed: only then does the step look for walls.
    bool hasBarriers() const { return !walls.empty() || !wraps; }
};

// The default world's layout: the homes a seed drew and the 5 x 5 goal block around the middle
// cell, on a wrapping grid without walls.
Layout drawnLayout(
    int32_t columns, int32_t rows, const std::vector<GridPosition> &homes, GridPosition middle);

// What is wrong with a layout that a world could not run, or empty when nothing is: sizes out of
// range, arrays of the wrong length, no home, no goal, a home on a wall or off the grid, a goal
// or region on a wall. Files and the window's drawing tools check with it before a world takes
// a layout.
std::string layoutFault(const Layout &layout);

// The cell that an agent who knows the way aims at when outbound, for each home of the layout:
// the middle cell of the nearest group of goal cells. A group is a set of goal cells joined
// through their eight neighbours (across the edges of a wrapping grid). Its middle is the group's
// cell nearest to the mean of its cells' positions (taken unwrapped from the group's first cell in
// reading order), the first in reading order among equals. The nearest group to a home is the one
// whose middle lies fewest agent steps away, max(|dx|, |dy|) without regard to the wrap, as agents
// aim; among equals the one whose middle comes first in reading order.
std::vector<GridPosition> goalAims(const Layout &layout);

// Whether a step from a free cell by (dx, dy) is blocked: the cell it leads to is a wall or off a
// grid that does not wrap, or the step is diagonal and both cells beside it are walls, since
// there is no gap to pass through where two walls meet at a corner.
bool isStepBlocked(const Layout &layout, int32_t column, int32_t row, int32_t dx, int32_t dy);

// Whether a region name is one: letters, digits and underscores, starting with a letter.
bool isRegionName(std::string_view name);
// Whether a text holds a control character (such as a line break), which no arena file, saved
// world or table line could carry.
bool hasControlCharacter(std::string_view text);
// What in a layout's names neither an arena file nor a saved world carries, or empty: a control
// character in its name, a region name that is not one or that repeats another. Region names
// become the names of measure columns.
std::string layoutNameFault(const Layout &layout);
