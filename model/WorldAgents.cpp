#include "Rounding.h"
#include "World.h"

#include <algorithm>
#include <string>

namespace {
// The view cells of a sector starting at each direction code (counted from 0), in sector order:
// a sector's ViewCells are the first cells of its row.
const auto kSectorOffsets = [] {
    std::array<std::array<Offset, 8>, 8> rows {};
    for (size_t first = 0; first < 8; ++first) {
        for (size_t i = 0; i < 8; ++i)
            rows[first][i] = kDirectionCodeOffsets[(first + i) % 8];
    }
    return rows;
}();
const auto kSectorLists = [] {
    std::array<OffsetList, 8> lists {};
    for (size_t first = 0; first < 8; ++first)
        lists[first] = OffsetList::of(kSectorOffsets[first]);
    return lists;
}();
} // namespace

World::Sector World::sectorFromBounds(int32_t lowerBound, int32_t upperBound)
{
    // The bounds are shifted by half a sector, so that each code covers the angles nearest to
    // its own direction; the sector runs from the first code to the last, 8 followed by 1.
    const int32_t firstCode = sectorBoundCode(lowerBound);
    const int32_t lastCode = sectorBoundCode(upperBound);
    const int32_t cellCount = 1 + (lastCode - firstCode + 8) % 8;
    return { firstCode - 1, cellCount,
        kSectorLists[size_t(firstCode - 1)].firstOf(size_t(cellCount)) };
}

void World::tabulateSectors(int32_t angleThreshold)
{
    for (int32_t h = 0; h <= 360; ++h)
        m_sectors[size_t(h)] = sectorFromBounds(h - angleThreshold, h + angleThreshold);
    m_sectorsThreshold = angleThreshold;
}

double *World::shareSlot(size_t agentIndex)
{
    if (m_viewShares.size() < Agents.size())
        m_viewShares.resize(Agents.size());
    return m_viewShares[agentIndex].data();
}

ShareList World::viewShares(size_t agentIndex) const
{
    ShareList shares;
    const size_t count = Agents[agentIndex].viewShareCount;
    for (size_t i = 0; i < count; ++i)
        shares.push_back(m_viewShares[agentIndex][i]);
    return shares;
}

World::AgentGrid World::agentGrid() const
{
    return { Cells.Mark.data(), Cells.State.data(), Cells.IsCenter.data(),
        m_layout.walls.empty() ? nullptr : m_layout.walls.data(), m_layout.wraps, GridCols,
        GridRows, CellSize, HalfCell, m_codeDistances };
}

// Inline in the agents' loop, where a call would cost a fifth of the work it does.
template <bool Barriers>
[[gnu::always_inline]] inline int64_t World::senseView(
    const AgentGrid &grid, TAgent &agent, Sector sector, int32_t *marks)
{
    agent.ViewCells = sector.viewCells;

    // The total is formed in 64 bits: eight large marks overflow 32.
    const int32_t x = agent.CellX;
    const int32_t y = agent.CellY;
    int64_t total = 0;
    if (x > 0 && x < grid.columns - 1 && y > 0 && y < grid.rows - 1) {
        // Away from the edges, as nearly every agent is, a neighbour lies a fixed distance from
        // the agent's cell in the grid's storage.
        const int32_t *const own = grid.marks + grid.index(x, y);
        for (int32_t i = 0; i < sector.cellCount; ++i) {
            marks[i] = own[grid.codeDistances[size_t(sector.firstCode + i)]];
            total += marks[i];
        }
    } else {
        // Beside an edge, the neighbours across it are folded onto the grid as WrapCoords folds
        // them; off the edge of a grid that does not wrap lies wall, which smells of nothing.
        const std::array<Offset, 8> &offsets = kSectorOffsets[size_t(sector.firstCode)];
        for (int32_t i = 0; i < sector.cellCount; ++i) {
            int32_t column = x + offsets[size_t(i)].dx;
            int32_t row = y + offsets[size_t(i)].dy;
            if constexpr (Barriers) {
                if (!grid.wraps
                    && (column < 0 || column >= grid.columns || row < 0 || row >= grid.rows)) {
                    marks[i] = 0;
                    continue;
                }
            }
            wrapOnto(grid.columns, grid.rows, column, row);
            marks[i] = grid.marks[grid.index(column, row)];
            total += marks[i];
        }
    }
    agent.ViewSum = saturateToInt32(total);
    return total;
}

void World::Sniff(int32_t index)
{
    TAgent &agent = Agents[size_t(index)];
    std::array<int32_t, TAgent::kMaxViewCells> marks {};
    const Sector sector = sectorOf(agent.Heading, m_parameters.angleThreshold());
    const int64_t total = senseView<true>(agentGrid(), agent, sector, marks.data());
    const auto cellCount = size_t(sector.cellCount);
    setViewShares(marks.data(), cellCount, total, shareSlot(size_t(index)));
    agent.viewShareCount = uint8_t(cellCount);
}

Outcome World::MoveAgents()
{
    const Result<int32_t> markStrength = m_parameters.markStrength();
    if (!markStrength.isOk())
        return Outcome::failureOf(markStrength);
    const Result<int32_t> sniffThreshold = m_parameters.sniffThreshold();
    if (!sniffThreshold.isOk())
        return Outcome::failureOf(sniffThreshold);
    m_markStrengthUsed = markStrength.value();
    // Marks are tallied only at measured steps, events at every step of a measured run: the
    // fourth kind, marks without events, is run as marks and events.
    const auto moveWithin = [&]<bool Barriers>(auto &random) {
        if (m_marksTallied && m_eventsCounted)
            moveEveryAgent<true, true, Barriers>(
                random, markStrength.value(), sniffThreshold.value());
        else if (m_marksTallied)
            moveEveryAgent<true, false, Barriers>(
                random, markStrength.value(), sniffThreshold.value());
        else if (m_eventsCounted)
            moveEveryAgent<false, true, Barriers>(
                random, markStrength.value(), sniffThreshold.value());
        else
            moveEveryAgent<false, false, Barriers>(
                random, markStrength.value(), sniffThreshold.value());
    };
    // A layout without walls and with wrapping edges, as the default world's, never looks for
    // walls, and so never pays for them.
    const bool barriers = m_layout.hasBarriers();
    const auto moveWith = [&](auto &random) {
        if (barriers)
            moveWithin.template operator()<true>(random);
        else
            moveWithin.template operator()<false>(random);
    };
    if (m_random.isScripted()) {
        moveWith(m_random);
    } else {
        RandomGenerator::Draws draws(m_random.state());
        moveWith(draws);
        m_random.setState(draws.state());
    }
    return Outcome::ok();
}

void World::setEventsCounted(bool counted)
{
    if (counted && !m_eventsCounted) {
        m_eventsCounted = true;
        startEventCount();
    }
    m_eventsCounted = counted;
}

void World::startEventCount()
{
    m_eventInterval = {};
    m_siteTrips.assign(m_layout.homes.size(), 0);
    // Every agent of a new world stands at home about to leave, so its first trip is seen whole;
    // one met later is somewhere along its way, and its trip is not.
    const int64_t lastHome = StepCount == 0 ? -1 : kUnseenStep;
    m_arrivals.assign(m_eventsCounted ? Agents.size() : 0, { StepCount - 1, lastHome });
}

void World::noteArrival(size_t agentIndex, bool isHome)
{
    AgentArrivals &arrivals = m_arrivals[agentIndex];
    arrivals.lastArrival = StepCount;
    if (!isHome)
        return;
    ++m_siteTrips[agentIndex % m_siteTrips.size()];
    if (arrivals.lastHome != kUnseenStep) {
        ++m_eventInterval.roundTrips;
        m_eventInterval.roundTripSteps += StepCount - arrivals.lastHome;
    }
    arrivals.lastHome = StepCount;
}

template <typename Random>
void World::turnFromBarrier(const AgentGrid &grid, TAgent &agent, Random &random)
{
    // The free direction nearest to the chosen one, turning 45 degrees at a time, up to turning
    // back the way the agent came, which is free unless it was set down in a closed cell. Which
    // side is tried first is drawn, once, so that agents meeting a wall head-on go both ways.
    size_t code = 0;
    while (code < 8 && !(kDirectionCodeOffsets[code] == Offset { agent.StepX, agent.StepY }))
        ++code;
    const int32_t side = 2 * random.Random(2) - 1;
    for (int32_t turn = 1; turn <= 4; ++turn) {
        for (const int32_t sign : { side, -side }) {
            const Offset step =
                kDirectionCodeOffsets[size_t((int32_t(code) + sign * turn + 8) % 8)];
            if (!grid.isStepBlocked(agent.CellX, agent.CellY, step.dx, step.dy)) {
                agent.StepX = step.dx;
                agent.StepY = step.dy;
                // Heading on along the way it took, within 0..360 as between steps.
                agent.Heading = offsetDegrees(step);
                agent.Heading += agent.Heading < 0 ? 360 : 0;
                return;
            }
            if (turn == 4)
                break; // both ways round meet at the way back
        }
    }
    // Walled in on every side: the agent stays where it is.
    agent.StepX = 0;
    agent.StepY = 0;
}

template <bool TalliesMarks, bool CountsEvents, bool Barriers, typename Random>
void World::moveEveryAgent(Random &random, int32_t strength, int32_t sniffThreshold)
{
    const int32_t angleThreshold = m_parameters.angleThreshold();
    const int32_t wiggleThreshold = m_parameters.wiggleThreshold();
    const int32_t selectionMode = m_parameters.selectionMode();
    // Headings outside 0..360 never rest on an agent between steps; they are worked out apart.
    sectorOf(0, angleThreshold);
    const Sector *const sectors = m_sectors.data();
    const AgentGrid grid = agentGrid();

    // One agent's whole turn ends before the next begins, so a later agent smells the marks
    // that an earlier one laid in this step. Each sniffs as Sniff does, and chooses as
    // ChangeHeading does, but from the marks it saw rather than from shares it may not need.
    const auto agentCount = static_cast<int32_t>(Agents.size());
    TAgent *const agents = Agents.data();
    std::array<int32_t, TAgent::kMaxViewCells> viewMarks {};
    std::array<double, TAgent::kMaxViewCells> shares {};
    // The step's measures of the agents and of the marks they lay, tallied as they go.
    const int32_t threshold = m_stepMeasures.visibilityThreshold;
    int64_t deposited = 0; // marks added
    int32_t newTrailCells = 0; // cells that the marks added took above the threshold, net
    int32_t returning = 0; // as they set out on their move
    int32_t centerArrivals = 0;
    int32_t homeArrivals = 0;
    for (int32_t i = 0; i < agentCount; ++i) {
        TAgent &agent = agents[i];
        const Sector sector = agent.Heading >= 0 && agent.Heading <= 360
            ? sectors[size_t(agent.Heading)]
            : sectorFromBounds(agent.Heading - angleThreshold, agent.Heading + angleThreshold);
        const int64_t viewTotal = senseView<Barriers>(grid, agent, sector, viewMarks.data());
        agent.changeHeadingFromMarks(random, angleThreshold, wiggleThreshold, selectionMode,
            sniffThreshold, viewMarks.data(), size_t(sector.cellCount), viewTotal, shares.data());
        // The shares are kept for a saved world, which holds each agent's last ones.
        if (agent.viewShareCount > 0)
            std::copy_n(shares.data(), agent.viewShareCount, shareSlot(size_t(i)));
        if constexpr (Barriers) {
            if (grid.isStepBlocked(agent.CellX, agent.CellY, agent.StepX, agent.StepY))
                turnFromBarrier(grid, agent, random);
        }
        int32_t column = agent.CellX + agent.StepX;
        int32_t row = agent.CellY + agent.StepY;
        wrapOnto(grid.columns, grid.rows, column, row);
        if (!agent.Outbound) {
            // Saturating at the largest 32-bit mark, as TCell::addToMark does.
            int32_t &left = grid.marks[grid.index(agent.CellX, agent.CellY)];
            const int32_t before = left;
            left = saturateToInt32(int64_t(left) + strength);
            if constexpr (TalliesMarks) {
                deposited += int64_t(left) - before;
                newTrailCells += int32_t(left > threshold) - int32_t(before > threshold);
            }
            ++returning;
            const int32_t isHome = int32_t(column == agent.HomeX) & int32_t(row == agent.HomeY);
            homeArrivals += isHome;
            if constexpr (CountsEvents) {
                if (isHome)
                    noteArrival(size_t(i), true);
            }
        }
        agent.CellX = column;
        agent.CellY = row;
        agent.PixelX = column * grid.cellSize + grid.halfCell;
        agent.PixelY = row * grid.cellSize + grid.halfCell;
        const size_t target = grid.index(column, row);
        grid.states[target] = agent.KnowsCenter;
        if (grid.isCenter[target]) {
            // Turning for home on the center, which may hold the agent's home.
            if (agent.Outbound) {
                ++centerArrivals;
                const bool isHome = column == agent.HomeX && row == agent.HomeY;
                homeArrivals += isHome ? 1 : 0;
                if constexpr (CountsEvents)
                    noteArrival(size_t(i), isHome);
            }
            agent.Outbound = false;
        }
    }
    m_stepMeasures.markTotal += deposited;
    m_stepMeasures.trailCells += newTrailCells;
    m_stepMeasures.centerArrivals = centerArrivals;
    m_stepMeasures.homeArrivals = homeArrivals;
    if constexpr (CountsEvents) {
        m_eventInterval.centerArrivals += centerArrivals;
        m_eventInterval.homeArrivals += homeArrivals;
    }
    // Returning after the step: those that were, and those that turned on the center, less
    // those now at home.
    m_stepMeasures.returning = returning + centerArrivals - homeArrivals;
}

Outcome World::CreateAgents()
{
    const Result<int32_t> count = m_parameters.agentCount();
    if (!count.isOk())
        return Outcome::failureOf(count);
    if (count.value() > Limits::kMaxAgentCount) {
        return Outcome::failure(std::to_string(count.value())
            + " agents are more than this program can hold; the largest "
              "number of agents is "
            + std::to_string(Limits::kMaxAgentCount) + ".");
    }
    if (count.value() > 0)
        Agents.resize(size_t(count.value()));
    return Outcome::ok();
}

void World::PlaceAgents()
{
    m_random.reseedFromClock();
    const int32_t knowsCenter = m_parameters.agentsKnowCenter() ? 1 : 0;
    const std::vector<GridPosition> &homes = m_layout.homes;
    const std::vector<GridPosition> aims = goalAims(m_layout);
    Canvas *const canvas = arePicturesSeen() ? &m_layers.agentLayer() : nullptr;
    for (size_t i = 0; i < Agents.size(); ++i) {
        TAgent &agent = Agents[i];
        const size_t homeIndex = i % homes.size();
        const GridPosition home = homes[homeIndex];
        const GridPosition center = aims[homeIndex];
        agent.HomeX = agent.CellX = home.column;
        agent.HomeY = agent.CellY = home.row;
        agent.PixelX = agent.CellX * CellSize + HalfCell;
        agent.PixelY = agent.CellY * CellSize + HalfCell;
        agent.Radius = 2;
        agent.KnowsCenter = knowsCenter;
        agent.Outbound = true;
        agent.Heading = m_random.Random(360);
        agent.CenterX = center.column;
        agent.CenterY = center.row;
        if (canvas)
            agent.Draw(*canvas);
    }
}
