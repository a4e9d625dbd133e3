#pragma once

#include "ByteStream.h"
#include "Result.h"
#include "TAgent.h"
#include "World.h"

#include <cstdint>
#include <optional>
#include <vector>

// Everything a built world holds between two steps, as plain data: what a saved world keeps of
// it. Restoring it into a world and stepping on gives exactly the steps the world would have run
// had it never stopped. Caches and scratch space are not part of it; they follow from it.
struct WorldState {
    int32_t cellSize = 0; // the grid's geometry follows from it and the drawing area
    int64_t stepCount = 0;
    double previousSum = 0;
    int32_t lastMarkedCellCount = 0;
    // Each cell's fields, row by row.
    std::vector<uint8_t> isSite;
    std::vector<uint8_t> isCenter;
    std::vector<int32_t> grayValue;
    std::vector<int32_t> mark;
    std::vector<int32_t> drawnMark;
    std::vector<int32_t> cellState;
    std::vector<TAgent> agents;
    // The agents' view shares, agent after agent, each agent's viewShareCount of them.
    std::vector<double> viewShares;
    // An arena's layout, which a restored world keeps building at its setups; none for the default
    // world, whose layout follows from its cells and agents.
    std::optional<Layout> arena;
};

void writeWorldState(ByteWriter &writer, const WorldState &state);
// Reads a state and checks it against what a world on this drawing area could hold: a grid of the
// size that the cell size gives, flags of 0 or 1, grey levels of 0 to 255, agents on the grid
// heading in whole degrees 0 to 360, and so on. A state that breaks any of it is refused with the
// reason, since stepping it could read or write outside the grid. The state of an arena's world
// (`arena` given, checked by layoutFault) has the arena's grid whatever the cell size, its goal
// cells as its center flags, its homes on site cells and no agent on a wall; the state keeps it.
Result<WorldState> readWorldState(
    ByteReader &reader, PanelSize panel, const std::optional<Layout> &arena = std::nullopt);

// The drawing area of an arena's world: the arena's columns and rows times the cell size, in
// pixels. The default world's is the fixed area the grid is laid over instead.
PanelSize arenaPanelOf(const Layout &arena, int32_t cellSize);
// The largest side of an arena's drawing area whose pictures are kept: the largest arena at the
// smallest cells, 64 MiB a picture layer.
constexpr int32_t kMaxArenaPanelSide = Layout::kMaxSide;
