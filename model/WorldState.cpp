/*
 * Copies a world's cells, agents, view shares and arena into a WorldState and back, and writes
 * that state as bytes and reads it again with checks. captureState and writeWorldState lay the
 * view shares out as one flat list in agent order, each agent contributing its viewShareCount
 * values; restoreState and readAgent walk that list in the same order. restoreState rebuilds the
 * cell fields before it copies into them, so a state must match the grid it is restored onto.
 * readWorldState takes the grid size from the arena if one is given, otherwise from the panel and
 * the stored cell size. It checks sizes before allocating and values before returning, and checks
 * the arena last.
 */
#include "WorldState.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <optional>
#include <string>

WorldState World::captureState()
{
    assert(arePicturesSeen() && "a world whose pictures nobody sees keeps no drawing state");
    // Paints the waiting cells first, so every grey level copied is a settled one rather than the
    // waiting value that the reader's 0 to 255 check would refuse.
    drawPendingCells();
    WorldState state;
    state.cellSize = CellSize;
    state.stepCount = StepCount;
    state.previousSum = PreviousSum;
    state.lastMarkedCellCount = m_lastMarkedCellCount;
    // assign resizes the target, so the state's vectors take the cell fields' length whatever they
    // held before.
    const auto copy = [](const auto &field, auto &target) {
        target.assign(field.begin(), field.end());
    };
    copy(Cells.IsSite, state.isSite);
    copy(Cells.IsCenter, state.isCenter);
    copy(Cells.GrayValue, state.grayValue);
    copy(Cells.Mark, state.mark);
    copy(Cells.DrawnMark, state.drawnMark);
    copy(Cells.State, state.cellState);
    state.agents = Agents;
    state.arena = m_arena;
    // Only agents with shares have their place in m_viewShares, which may not exist at all.
    for (size_t i = 0; i < Agents.size(); ++i) {
        // The shares of agent i are appended after those of every earlier agent; writeWorldState
        // and restoreState depend on this packing.
        const size_t count = Agents[i].viewShareCount;
        if (count > 0) {
            state.viewShares.insert(
                state.viewShares.end(), m_viewShares[i].begin(), m_viewShares[i].begin() + count);
        }
    }
    return state;
}

// Takes the state by value so its arena, agents and fields can be moved in rather than copied.
void World::restoreState(WorldState state)
{
    Teardown();
    m_arena = std::move(state.arena);
    setGeometry(state.cellSize);
    m_layers.CreateLayers();
    // The cell fields are sized here; the std::copy calls below write into them from begin()
    // without resizing, so each state vector must have exactly the grid's cell count.
    CreateCells();
    m_cellsAreZero = false;
    const auto copy = [](const auto &values, auto &field) {
        std::copy(values.begin(), values.end(), field.begin());
    };
    copy(state.isSite, Cells.IsSite);
    copy(state.isCenter, Cells.IsCenter);
    copy(state.grayValue, Cells.GrayValue);
    copy(state.mark, Cells.Mark);
    copy(state.drawnMark, Cells.DrawnMark);
    copy(state.cellState, Cells.State);
    Agents = std::move(state.agents);
    // Slots are filled only for agents with shares; an agent with none leaves its slot untouched.
    m_viewShares = {};
    const double *shares = state.viewShares.data();
    for (size_t i = 0; i < Agents.size(); ++i) {
        const size_t count = Agents[i].viewShareCount;
        if (count > 0)
            std::copy_n(shares, count, shareSlot(i));
        // Advances past this agent's shares even when count is 0, keeping the flat list aligned
        // with the agent order.
        shares += count;
    }
    // Without an arena, the layout is rebuilt from the center flags and the agents' homes, with no
    // walls.
    if (m_arena)
        m_layout = *m_arena;
    else
        m_layout = layoutOfCells();
    StepCount = state.stepCount;
    PreviousSum = state.previousSum;
    m_lastMarkedCellCount = state.lastMarkedCellCount;
    LeftDown = false;
    RightDown = false;
    m_exists = true;
    // Counting of arrivals and round trips restarts from the restored step.
    startEventCount();
}

void World::collectDefaultHomes(std::vector<GridPosition> &homes) const
{
    // The homes in the order the seed drew them are the first ten agents' homes; with fewer agents,
    // the other site cells follow in reading order.
    homes.clear();
    // Example: with SiteCount 10 and 4 agents, the 4 agents' homes come first and up to 6 more
    // site cells follow in reading order.
    const size_t housed = std::min<size_t>(SiteCount, Agents.size());
    for (size_t i = 0; i < housed; ++i)
        homes.push_back({ Agents[i].HomeX, Agents[i].HomeY });
    for (int32_t row = 0; row < GridRows && homes.size() < SiteCount; ++row) {
        for (int32_t column = 0; column < GridCols && homes.size() < SiteCount; ++column) {
            const GridPosition site { column, row };
            // Only the agents' homes are searched: the scan visits each cell once, so a site cell
            // it adds cannot be added again.
            const auto homesEnd = homes.begin() + std::ptrdiff_t(housed);
            if (Cells.IsSite[cellIndex(column, row)]
                && std::find(homes.begin(), homesEnd, site) == homesEnd)
                homes.push_back(site);
        }
    }
}

Layout World::layoutOfCells() const
{
    Layout layout;
    layout.columns = GridCols;
    layout.rows = GridRows;
    collectDefaultHomes(layout.homes);
    // Goals are taken straight from the center flags, one per cell.
    layout.goals.assign(Cells.IsCenter.begin(), Cells.IsCenter.end());
    return layout;
}

namespace {

// Writes an agent and its view shares, which follow `shares` on.
void writeAgent(ByteWriter &writer, const TAgent &agent, const double *&shares)
{
    // The fourteen numbers go out in this order, and readAgent reads them back in the same order.
    for (const int32_t value : { agent.CellX, agent.CellY, agent.HomeX, agent.HomeY, agent.CenterX,
             agent.CenterY, agent.KnowsCenter, agent.PixelX, agent.PixelY, agent.Radius,
             agent.Heading, agent.StepX, agent.StepY, agent.ViewSum })
        writer.put(value);
    writer.put(agent.Outbound);
    // The view-cell count is written in one byte; readAgent rejects more than kMaxViewCells.
    writer.put(uint8_t(agent.ViewCells.size()));
    for (const Offset offset : agent.ViewCells) {
        writer.put(offset.dx);
        writer.put(offset.dy);
    }
    writer.put(agent.viewShareCount);
    for (size_t i = 0; i < agent.viewShareCount; ++i)
        writer.put(*shares++);
}

// -1, 0 or 1. Compared, not taken as std::abs: the absolute value of the smallest 32-bit number
// is itself, negative, and would pass a check of abs(step) <= 1.
bool isUnitStep(int32_t step)
{
    return step >= -1 && step <= 1;
}

// The fewest bytes an agent takes: fourteen numbers, the flag and two empty lists.
constexpr size_t kLeastAgentBytes = 14 * 4 + 3;

// Reads an agent, and appends its view shares to `shares`.
std::optional<std::string> readAgent(ByteReader &reader, GridPosition grid, int32_t cellSize,
    TAgent &agent, std::vector<double> &shares)
{
    for (int32_t *value : { &agent.CellX, &agent.CellY, &agent.HomeX, &agent.HomeY, &agent.CenterX,
             &agent.CenterY, &agent.KnowsCenter, &agent.PixelX, &agent.PixelY, &agent.Radius,
             &agent.Heading, &agent.StepX, &agent.StepY, &agent.ViewSum })
        *value = reader.get<int32_t>();
    // The flag is read as a bool; a byte that is neither 0 nor 1 is reported through isMalformed
    // once everything has been read.
    agent.Outbound = reader.get<bool>();
    const auto viewCells = reader.get<uint8_t>();
    if (viewCells > TAgent::kMaxViewCells)
        return "an agent sees more than eight cells";
    agent.ViewCells.clear();
    for (size_t i = 0; i < viewCells; ++i) {
        Offset offset;
        offset.dx = reader.get<int32_t>();
        offset.dy = reader.get<int32_t>();
        if (!isUnitStep(offset.dx) || !isUnitStep(offset.dy))
            return "an agent sees a cell that is not its neighbour";
        agent.ViewCells.push_back(offset);
    }
    // A step fills the shares for every view cell, or leaves them empty.
    const auto viewShares = reader.get<uint8_t>();
    // The share count must be 0 or equal to the view-cell count.
    if (viewShares != 0 && viewShares != viewCells)
        return "an agent has shares for other cells than it sees";
    agent.viewShareCount = viewShares;
    for (size_t i = 0; i < viewShares; ++i) {
        const double share = reader.get<double>();
        // Written as a negated range test so that NaN, which fails both comparisons, is rejected
        // too.
        if (!(share >= 0 && share <= 100))
            return "an agent has a share outside 0 to 100 percent";
        shares.push_back(share);
    }

    const auto isOnGrid = [&](int32_t column, int32_t row) {
        return column >= 0 && column < grid.column && row >= 0 && row < grid.row;
    };
    if (!isOnGrid(agent.CellX, agent.CellY) || !isOnGrid(agent.HomeX, agent.HomeY))
        return "an agent stands off the grid";
    // Unlike the cell and home, the aim may equal the column or row count.
    if (agent.CenterX < 0 || agent.CenterX > grid.column || agent.CenterY < 0
        || agent.CenterY > grid.row)
        return "an agent aims off the grid";
    // Example: cell size 7 gives 3.5, which rounds to 4; cell size 5 gives 2.5, which rounds to
    // even 2.
    const int32_t halfCell = static_cast<int32_t>(roundHalfEven(Extended(cellSize) / 2));
    if (agent.PixelX != agent.CellX * cellSize + halfCell
        || agent.PixelY != agent.CellY * cellSize + halfCell || agent.Radius != 2)
        return "an agent is drawn away from its cell";
    if (agent.KnowsCenter < 0 || agent.KnowsCenter > 1 || !isUnitStep(agent.StepX)
        || !isUnitStep(agent.StepY) || agent.Heading < 0 || agent.Heading > 360
        || agent.ViewSum < 0)
        return "an agent has a heading, step or view that no step gives";
    return std::nullopt;
}

} // namespace

// The arena is not written; readWorldState gets it from its caller.
void writeWorldState(ByteWriter &writer, const WorldState &state)
{
    writer.put(state.cellSize);
    writer.put(state.stepCount);
    writer.put(state.previousSum);
    writer.put(state.lastMarkedCellCount);
    // All six cell fields are written with the mark field's length.
    const size_t cells = state.mark.size();
    writer.putAll(state.isSite.data(), cells);
    writer.putAll(state.isCenter.data(), cells);
    writer.putAll(state.grayValue.data(), cells);
    writer.putAll(state.mark.data(), cells);
    writer.putAll(state.drawnMark.data(), cells);
    writer.putAll(state.cellState.data(), cells);
    // The agent count is written as 64 bits, and the reader bounds it before resizing.
    writer.put(uint64_t(state.agents.size()));
    const double *shares = state.viewShares.data();
    for (const TAgent &agent : state.agents)
        writeAgent(writer, agent, shares);
}

PanelSize arenaPanelOf(const Layout &arena, int32_t cellSize)
{
    // Example: an arena of 40 columns at cell size 5 is 200 pixels wide.
    return { arena.columns * cellSize, arena.rows * cellSize };
}

namespace {

// The cells and agents of an arena's world against its arena: the goals are what the step reads
// as the center flags, and the homes and agents stand where a setup put them.
std::optional<std::string> arenaFault(const WorldState &state, const Layout &arena)
{
    // isCenter and goals must agree cell for cell, not just in where they are nonzero.
    for (size_t i = 0; i < arena.cellCount(); ++i) {
        if (state.isCenter[i] != arena.goals[i])
            return "its center cells are not its arena's goal cells";
    }
    for (const GridPosition home : arena.homes) {
        if (state.isSite[arena.indexOf(home.column, home.row)] == 0)
            return "a home of its arena is not a site cell";
    }
    for (const TAgent &agent : state.agents) {
        // The cell and home were already bounds-checked by readAgent, so isWall is only asked
        // about cells on the grid.
        if (arena.isWall(agent.CellX, agent.CellY) || arena.isWall(agent.HomeX, agent.HomeY))
            return "an agent stands on a wall";
    }
    return std::nullopt;
}

} // namespace

Result<WorldState> readWorldState(
    ByteReader &reader, PanelSize panel, const std::optional<Layout> &arena)
{
    using Failure = Result<WorldState>;
    WorldState state;
    state.cellSize = reader.get<int32_t>();
    state.stepCount = reader.get<int64_t>();
    state.previousSum = reader.get<double>();
    state.lastMarkedCellCount = reader.get<int32_t>();
    if (state.cellSize < Limits::kMinCellSize || state.cellSize > Limits::kMaxCellSize)
        return Failure::failure(
            "its cell size " + std::to_string(state.cellSize) + " is outside 1 to 10");
    if (state.stepCount < 0)
        return Failure::failure("its step counter is negative");
    if (state.stepCount > Limits::kMaxStepCount)
        return Failure::failure("its step counter " + std::to_string(state.stepCount)
            + " is past the most steps that a world runs");

    // With an arena, the panel is not consulted.
    const GridPosition grid = arena ? GridPosition { arena->columns, arena->rows }
                                    : World::gridSizeOf(panel, state.cellSize);
    const auto cells = size_t(grid.column) * size_t(grid.row);
    // 1 + 1 + 4 * 4 bytes a cell; checked before anything is allocated for them.
    if (!reader.hasItems(cells, 18))
        return Failure::failure("it ends inside its cells");
    // The two flag fields are one byte a cell, read and checked before the four four-byte fields.
    for (auto *field : { &state.isSite, &state.isCenter }) {
        field->resize(cells);
        reader.getAll(field->data(), cells);
        if (std::any_of(field->begin(), field->end(), [](uint8_t flag) { return flag > 1; }))
            return Failure::failure("a cell's site or center flag is neither 0 nor 1");
    }
    for (auto *field : { &state.grayValue, &state.mark, &state.drawnMark, &state.cellState }) {
        field->resize(cells);
        reader.getAll(field->data(), cells);
    }
    if (std::any_of(state.grayValue.begin(), state.grayValue.end(),
            [](int32_t gray) { return gray < 0 || gray > 255; }))
        return Failure::failure("a cell's grey level is outside 0 to 255");
    if (std::any_of(state.cellState.begin(), state.cellState.end(),
            [](int32_t value) { return value < 0 || value > 1; }))
        return Failure::failure("a cell's state is neither 0 nor 1");
    // Marks only grow by deposits of 0 to 100 and evaporate down to no less than 3.
    for (const auto *field : { &state.mark, &state.drawnMark }) {
        if (std::any_of(field->begin(), field->end(), [](int32_t mark) { return mark < 0; }))
            return Failure::failure("a cell's mark is negative");
    }
    // A count must be a whole number from 0 to the number of cells; the int32 count is widened to
    // double and tested the same way.
    const auto isCellCount = [&](double count) {
        return count >= 0 && count <= double(cells) && count == std::floor(count);
    };
    if (!isCellCount(state.previousSum) || !isCellCount(state.lastMarkedCellCount))
        return Failure::failure("its count of marked cells is not a count of its cells");

    const auto agents = reader.get<uint64_t>();
    // Checking the least bytes an agent needs bounds the resize below by what the input can hold.
    if (agents > uint64_t(Limits::kMaxAgentCount) || !reader.hasItems(agents, kLeastAgentBytes))
        return Failure::failure("its number of agents is more than it holds");
    state.agents.resize(size_t(agents));
    for (TAgent &agent : state.agents) {
        if (const auto fault = readAgent(reader, grid, state.cellSize, agent, state.viewShares))
            return Failure::failure(*fault);
    }
    // A read past the end is caught here, after all agents, rather than at each value.
    if (reader.isShort())
        return Failure::failure("it ends inside its agents");
    if (reader.isMalformed())
        return Failure::failure("a flag is neither 0 nor 1");
    if (arena) {
        if (const auto fault = arenaFault(state, *arena))
            return Failure::failure(*fault);
        // The arena is stored only after the cells and agents agree with it.
        state.arena = arena;
    }
    return state;
}
