#include "Rounding.h"
#include "World.h"

#include <algorithm>
#include <string>

namespace {
const char *kindName(CellKind kind)
{
    switch (kind) {
    case CellKind::Free:
        return "a free cell";
    case CellKind::Wall:
        return "a wall";
    case CellKind::Home:
        return "a home";
    case CellKind::Goal:
        return "a goal";
    }
    return "";
}

// The background mark that a setup gives every free cell.
constexpr int32_t kBackgroundMark = 10;
} // namespace

std::optional<GridPosition> World::cellAtPixel(int32_t x, int32_t y) const
{
    // Before the first setup there are no cells, and no cell size to divide by.
    if (!m_exists)
        return std::nullopt;
    const auto column = roundHalfEven(Extended(x) / CellSize);
    const auto row = roundHalfEven(Extended(y) / CellSize);
    if (column < 0 || column >= GridCols || row < 0 || row >= GridRows)
        return std::nullopt;
    return GridPosition { int32_t(column), int32_t(row) };
}

Outcome World::setCellKind(int32_t x, int32_t y, CellKind kind)
{
    const std::optional<GridPosition> at = cellAtPixel(x, y);
    return at ? setCellKindAt(*at, kind) : Outcome::ok();
}

Outcome World::setCellKindAt(GridPosition at, CellKind kind)
{
    if (!m_exists || at.column < 0 || at.column >= GridCols || at.row < 0 || at.row >= GridRows)
        return Outcome::ok();
    Layout &layout = m_layout;
    const size_t index = layout.indexOf(at.column, at.row);
    const bool wasWall = layout.isWall(at.column, at.row);
    const bool wasGoal = layout.goals[index] != 0;
    const auto isHere = [at](GridPosition home) { return home == at; };
    const bool hadHome = std::any_of(layout.homes.begin(), layout.homes.end(), isHere);
    const bool isWall = kind == CellKind::Wall;
    const bool isGoal = kind == CellKind::Goal;
    const bool hasHome = kind == CellKind::Home;
    // A drag passes each cell many times: a cell that is that kind already costs nothing.
    if (wasWall == isWall && wasGoal == isGoal && hadHome == hasHome)
        return Outcome::ok();

    // The layout is edited in place, checked, and put back as it was if it cannot run.
    const bool hadWalls = !layout.walls.empty();
    const uint8_t oldRegion = layout.regions.empty() ? 0 : layout.regions[index];
    std::vector<GridPosition> oldHomes;
    if (isWall && !hadWalls)
        layout.walls.assign(layout.cellCount(), 0);
    if (!layout.walls.empty())
        layout.walls[index] = isWall ? 1 : 0;
    layout.goals[index] = isGoal ? 1 : 0;
    if (isWall && !layout.regions.empty())
        layout.regions[index] = 0; // a wall belongs to no region
    if (hadHome && !hasHome) {
        oldHomes = layout.homes;
        std::erase_if(layout.homes, isHere);
    } else if (hasHome && !hadHome) {
        layout.homes.push_back(at);
    }
    if (const std::string fault = layoutFault(layout); !fault.empty()) {
        if (!hadWalls)
            layout.walls.clear();
        else
            layout.walls[index] = wasWall ? 1 : 0;
        layout.goals[index] = wasGoal ? 1 : 0;
        if (!layout.regions.empty())
            layout.regions[index] = oldRegion;
        if (hadHome && !hasHome)
            layout.homes = std::move(oldHomes);
        else if (hasHome && !hadHome)
            layout.homes.pop_back();
        // The two faults that an edit can make of a layout that ran: no home or no goal left.
        const std::string reason = fault == "there is no home"
            ? "it holds the last home, and a world needs one"
            : fault == "there is no goal" ? "it is the last goal cell, and a world needs one"
                                          : fault;
        return Outcome::failure("The cell (" + std::to_string(at.column) + ", "
            + std::to_string(at.row) + ") cannot become " + kindName(kind) + ": " + reason + ".");
    }
    // Without a wall left, the steps go back to not looking for walls at all.
    if (wasWall && std::none_of(layout.walls.begin(), layout.walls.end(), [](uint8_t wall) {
            return wall != 0;
        }))
        layout.walls.clear();
    m_arena = layout;

    Cells.IsSite[index] = hasHome;
    Cells.IsCenter[index] = isGoal;
    if (isWall) {
        // As a setup leaves a wall: no mark, drawn at 0, so that no pass draws it again.
        Cells.Mark[index] = 0;
        Cells.DrawnMark[index] = 0;
        Cells.GrayValue[index] = 0;
        moveAgentsOffWall(at);
    } else if (wasWall) {
        Cells.Mark[index] = kBackgroundMark;
    }
    if (hadHome != hasHome || wasGoal != isGoal)
        resettleAgents(hadHome != hasHome);
    repaintEditedCell(index);
    return Outcome::ok();
}

void World::moveAgentsOffWall(GridPosition wall)
{
    // The nearest free cell in agent steps (max(|dx|, |dy|), across the edges of a wrapping
    // grid), the first in reading order around the wall among equals. Every agent on the wall
    // goes to the same cell.
    std::optional<GridPosition> nearest;
    const int32_t farthest = std::max(GridCols, GridRows);
    for (int32_t distance = 1; distance <= farthest && !nearest; ++distance) {
        for (int32_t dy = -distance; dy <= distance && !nearest; ++dy) {
            const bool isEdgeRow = dy == -distance || dy == distance;
            for (int32_t dx = -distance; dx <= distance; dx += isEdgeRow ? 1 : 2 * distance) {
                int32_t column = wall.column + dx;
                int32_t row = wall.row + dy;
                if (m_layout.wraps) {
                    column = (column % GridCols + GridCols) % GridCols;
                    row = (row % GridRows + GridRows) % GridRows;
                } else if (column < 0 || column >= GridCols || row < 0 || row >= GridRows) {
                    continue;
                }
                if (!m_layout.isWall(column, row)) {
                    nearest = GridPosition { column, row };
                    break;
                }
            }
        }
    }
    // A layout that can run has a free cell (its homes), so one is always found.
    if (!nearest)
        return;
    for (TAgent &agent : Agents) {
        if (agent.CellX != wall.column || agent.CellY != wall.row)
            continue;
        agent.CellX = nearest->column;
        agent.CellY = nearest->row;
        agent.PixelX = agent.CellX * CellSize + HalfCell;
        agent.PixelY = agent.CellY * CellSize + HalfCell;
    }
}

void World::resettleAgents(bool homesChanged)
{
    const std::vector<GridPosition> &homes = m_layout.homes;
    const std::vector<GridPosition> aims = goalAims(m_layout);
    for (size_t i = 0; i < Agents.size(); ++i) {
        TAgent &agent = Agents[i];
        const size_t homeIndex = i % homes.size();
        agent.HomeX = homes[homeIndex].column;
        agent.HomeY = homes[homeIndex].row;
        agent.CenterX = aims[homeIndex].column;
        agent.CenterY = aims[homeIndex].row;
    }
    // The trips of each home and the agents' round trips were counted for the homes as they
    // were; counting starts afresh for the new ones.
    if (homesChanged)
        startEventCount();
}

void World::repaintEditedCell(size_t index)
{
    if (!arePicturesSeen())
        return;
    Canvas &canvas = m_layers.cellLayer();
    if (m_layout.isWall(int32_t(index % size_t(GridCols)), int32_t(index / size_t(GridCols)))) {
        CellDrawing::paintPixels(canvas, Cells.placeOf(index), Colors::kWall);
        return;
    }
    // At the visibility threshold, as the next step would draw it; at 0, as a setup does, when
    // its read-out cannot be read now.
    const Result<int32_t> threshold = m_parameters.visibilityThreshold();
    Cells[index].Paint(canvas, threshold.isOk() ? threshold.value() : 0);
}
