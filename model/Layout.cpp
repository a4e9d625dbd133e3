/*
 * Builds, checks and reads grid layouts whose cell arrays are indexed row by row through
 * Layout::indexOf. Fault checks return a sentence for the first problem found, or an empty string
 * when there is none. Goal aims are found by grouping the goal cells, taking a middle cell for
 * each group and giving each home the nearest middle. Step checks and goal grouping assume a
 * layout that has passed layoutFault, so that goals cover the grid and any walls do too. On a
 * wrapping grid, positions are brought back onto it by a remainder that also handles negative
 * coordinates.
 */
#include "Layout.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

Layout drawnLayout(
    int32_t columns, int32_t rows, const std::vector<GridPosition> &homes, GridPosition middle)
{
    Layout layout;
    layout.columns = columns;
    layout.rows = rows;
    // Every cell starts as no goal; walls and regions stay empty, and the edges wrap by Layout's
    // default.
    layout.goals.assign(layout.cellCount(), 0);
    // The 5 x 5 block is indexed without wrapping, so middle must lie at least two cells inside
    // every edge: for middle (50, 50) the goals are columns and rows 48 to 52.
    for (int32_t dr = -2; dr <= 2; ++dr) {
        for (int32_t dc = -2; dc <= 2; ++dc)
            layout.goals[layout.indexOf(middle.column + dc, middle.row + dr)] = 1;
    }
    layout.homes = homes;
    return layout;
}

namespace {
// Formats a cell for fault messages, e.g. (3, 7).
std::string cellText(GridPosition cell)
{
    std::string text = "(";
    text += std::to_string(cell.column);
    text += ", ";
    text += std::to_string(cell.row);
    text += ')';
    return text;
}
} // namespace

std::string layoutFault(const Layout &layout)
{
    // The size is checked first because cellCount and every index below assume 1 to kMaxSide cells
    // a side.
    if (layout.columns < 1 || layout.rows < 1 || layout.columns > Layout::kMaxSide
        || layout.rows > Layout::kMaxSide) {
        return "the grid of " + std::to_string(layout.columns) + " x " + std::to_string(layout.rows)
            + " cells is outside 1 x 1 to " + std::to_string(Layout::kMaxSide) + " x "
            + std::to_string(Layout::kMaxSide);
    }
    const size_t cells = layout.cellCount();
    // Walls and regions may be empty for none, but goals must hold one byte per cell.
    if (!layout.walls.empty() && layout.walls.size() != cells)
        return "the walls do not cover the grid";
    if (layout.goals.size() != cells)
        return "the goals do not cover the grid";
    if (!layout.regions.empty() && layout.regions.size() != cells)
        return "the regions do not cover the grid";
    if (layout.regionNames.size() > Layout::kMaxRegions)
        return "more than " + std::to_string(Layout::kMaxRegions) + " regions";
    if (layout.homes.empty())
        return "there is no home";
    if (layout.homes.size() > Layout::kMaxHomes)
        return "more than " + std::to_string(Layout::kMaxHomes) + " homes";
    // A home must be on the grid before isWall indexes the walls with its position.
    for (const GridPosition home : layout.homes) {
        if (home.column < 0 || home.column >= layout.columns || home.row < 0
            || home.row >= layout.rows)
            return "the home " + cellText(home) + " lies off the grid";
        if (layout.isWall(home.column, home.row))
            return "the home " + cellText(home) + " lies on a wall";
    }
    bool anyGoal = false;
    for (size_t i = 0; i < cells; ++i) {
        const bool wall = !layout.walls.empty() && layout.walls[i] != 0;
        // The index turns back into a position row by row: with 10 columns, index 23 is (3, 2).
        const GridPosition cell { int32_t(i % size_t(layout.columns)),
            int32_t(i / size_t(layout.columns)) };
        if (layout.goals[i] != 0) {
            if (wall)
                return "the goal " + cellText(cell) + " lies on a wall";
            anyGoal = true;
        }
        if (!layout.regions.empty() && layout.regions[i] != 0) {
            // Region k names regionNames[k - 1], so with two names the values 1 and 2 are valid
            // and 3 is not.
            if (layout.regions[i] > layout.regionNames.size())
                return "the cell " + cellText(cell) + " belongs to no named region";
            if (wall)
                return "the region cell " + cellText(cell) + " lies on a wall";
        }
    }
    if (!anyGoal)
        return "there is no goal";
    return {};
}

std::vector<GridPosition> goalAims(const Layout &layout)
{
    // The groups, by a flood fill from each goal cell not yet met, in reading order.
    const size_t cells = layout.cellCount();
    // A goal cell is marked when it is queued, so it joins exactly one group and is queued once.
    std::vector<uint8_t> met(cells, 0);
    std::vector<GridPosition> middles;
    std::vector<GridPosition> queue; // unwrapped positions relative to the group's first cell
    for (size_t first = 0; first < cells; ++first) {
        if (layout.goals[first] == 0 || met[first] != 0)
            continue;
        const GridPosition origin { int32_t(first % size_t(layout.columns)),
            int32_t(first / size_t(layout.columns)) };
        met[first] = 1;
        // Each group starts at its first unmet cell in reading order, at relative (0, 0). The
        // queue is both the breadth-first queue and the list of the group's cells.
        queue.assign(1, { 0, 0 });
        int64_t sumColumns = 0;
        int64_t sumRows = 0;
        for (size_t next = 0; next < queue.size(); ++next) {
            const GridPosition at = queue[next];
            // The sums are taken over unwrapped offsets, so a group crossing the edge of a
            // wrapping grid keeps its cells side by side and its mean falls among them.
            sumColumns += at.column;
            sumRows += at.row;
            for (int32_t dr = -1; dr <= 1; ++dr) {
                for (int32_t dc = -1; dc <= 1; ++dc) {
                    int32_t column = origin.column + at.column + dc;
                    int32_t row = origin.row + at.row + dr;
                    if (layout.wraps) {
                        // With 10 columns, -1 becomes 9 and 10 becomes 0.
                        column = (column % layout.columns + layout.columns) % layout.columns;
                        row = (row % layout.rows + layout.rows) % layout.rows;
                    } else if (column < 0 || column >= layout.columns || row < 0
                        || row >= layout.rows) {
                        continue;
                    }
                    const size_t index = layout.indexOf(column, row);
                    if (layout.goals[index] == 0 || met[index] != 0)
                        continue;
                    met[index] = 1;
                    queue.push_back({ at.column + dc, at.row + dr });
                }
            }
        }
        // The cell nearest the mean, compared in whole numbers: n * position against the sums.
        const auto n = int64_t(queue.size());
        GridPosition best = queue[0];
        int64_t bestDistance = std::numeric_limits<int64_t>::max();
        for (const GridPosition at : queue) {
            // For cells at relative columns 0, 1 and 2 of one row, n = 3 and the column sum is 3.
            // So the cell at 1 gives dx = 0, and those at 0 and 2 give -3 and 3.
            const int64_t dx = n * at.column - sumColumns;
            const int64_t dy = n * at.row - sumRows;
            const int64_t distance = dx * dx + dy * dy;
            const auto onGrid = [&](GridPosition p) {
                return GridPosition { ((origin.column + p.column) % layout.columns + layout.columns)
                        % layout.columns,
                    ((origin.row + p.row) % layout.rows + layout.rows) % layout.rows };
            };
            const GridPosition here = onGrid(at);
            const GridPosition held = onGrid(best);
            // Ties go to the cell that is earlier in reading order by its wrapped grid position,
            // not by its offset.
            const bool earlier =
                layout.indexOf(here.column, here.row) < layout.indexOf(held.column, held.row);
            if (distance < bestDistance || (distance == bestDistance && earlier)) {
                best = at;
                bestDistance = distance;
            }
        }
        int32_t column = origin.column + best.column;
        int32_t row = origin.row + best.row;
        column = (column % layout.columns + layout.columns) % layout.columns;
        row = (row % layout.rows + layout.rows) % layout.rows;
        middles.push_back({ column, row });
    }
    // Sorting by reading order lets the strict comparison below keep the first middle in reading
    // order among equally near ones.
    std::sort(middles.begin(), middles.end(), [&](GridPosition a, GridPosition b) {
        return layout.indexOf(a.column, a.row) < layout.indexOf(b.column, b.row);
    });

    std::vector<GridPosition> aims;
    aims.reserve(layout.homes.size());
    for (const GridPosition home : layout.homes) {
        // With no middles the home aims at itself.
        GridPosition nearest = middles.empty() ? home : middles[0];
        int64_t nearestSteps = std::numeric_limits<int64_t>::max();
        for (const GridPosition middle : middles) {
            // Steps are the larger of the column and row distances, taken without wrap: from (0,
            // 0), a middle at (3, 5) is 5 steps away.
            const int64_t steps =
                std::max(std::abs(middle.column - home.column), std::abs(middle.row - home.row));
            if (steps < nearestSteps) {
                nearest = middle;
                nearestSteps = steps;
            }
        }
        aims.push_back(nearest);
    }
    return aims;
}

bool isStepBlocked(const Layout &layout, int32_t column, int32_t row, int32_t dx, int32_t dy)
{
    const auto blocked = [&](int32_t c, int32_t r) {
        if (layout.wraps) {
            // Adding the side once is enough because column and row lie on the grid and dx and dy
            // are -1, 0 or 1.
            c = (c + layout.columns) % layout.columns;
            r = (r + layout.rows) % layout.rows;
        } else if (c < 0 || c >= layout.columns || r < 0 || r >= layout.rows) {
            // Off a grid that does not wrap counts as wall.
            return true;
        }
        return layout.isWall(c, r);
    };
    if (blocked(column + dx, row + dy))
        return true;
    // From (2, 2) by (1, 1), the step is blocked when (3, 3) is blocked, or when both (3, 2) and
    // (2, 3) are.
    return dx != 0 && dy != 0 && blocked(column + dx, row) && blocked(column, row + dy);
}

bool isRegionName(std::string_view name)
{
    // Only ASCII letters count, so a1_b is a name, but 1a, _a and any name with a non-ASCII byte
    // are not.
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (name.empty() || !isLetter(name.front()))
        return false;
    return std::all_of(
        name.begin(), name.end(), [&](char c) { return isLetter(c) || isDigit(c) || c == '_'; });
}

bool hasControlCharacter(std::string_view text)
{
    // The byte is taken unsigned, so bytes from 0x80 up, as in UTF-8 text, do not count; only
    // bytes below 0x20 and 0x7f do.
    return std::any_of(
        text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7f; });
}

std::string layoutNameFault(const Layout &layout)
{
    if (hasControlCharacter(layout.name))
        return "its name has a control character (such as a line break)";
    for (size_t k = 0; k < layout.regionNames.size(); ++k) {
        const std::string &name = layout.regionNames[k];
        if (!isRegionName(name))
            return "'" + name + "' is not a region name";
        // Each name is sought only among those before it, so a repeat is reported at its second
        // occurrence.
        if (std::find(
                layout.regionNames.begin(), layout.regionNames.begin() + std::ptrdiff_t(k), name)
            != layout.regionNames.begin() + std::ptrdiff_t(k))
            return "the region name '" + name + "' is given twice";
    }
    return {};
}
