#include "Rounding.h"
#include "World.h"

#include <algorithm>
#include <string>

World::Sector World::sectorFromBounds(int32_t lowerBound, int32_t upperBound)
{
    // The bounds are shifted by half a sector, so that each code covers the angles nearest to
    // its own direction; the sector runs from the first code to the last, 8 followed by 1.
    const int32_t firstCode = sectorBoundCode(lowerBound);
    const int32_t lastCode = sectorBoundCode(upperBound);
    return { firstCode - 1, 1 + (lastCode - firstCode + 8) % 8 };
}

void World::tabulateSectors(int32_t angleThreshold)
{
    for (int32_t h = 0; h <= 360; ++h)
        m_sectors[size_t(h)] = sectorFromBounds(h - angleThreshold, h + angleThreshold);
    m_sectorsThreshold = angleThreshold;
}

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

int64_t World::senseView(TAgent &agent, int32_t angleThreshold, int32_t *marks)
{
    const Sector sector = sectorOf(agent.Heading, angleThreshold);
    const std::array<Offset, 8> &offsets = kSectorOffsets[size_t(sector.firstCode)];
    agent.ViewCells = kSectorLists[size_t(sector.firstCode)].firstOf(size_t(sector.cellCount));

    // The total is formed in 64 bits: eight large marks overflow 32.
    const int32_t *const allMarks = Cells.Mark.data();
    const int32_t x = agent.CellX;
    const int32_t y = agent.CellY;
    int64_t total = 0;
    if (x > 0 && x < GridCols - 1 && y > 0 && y < GridRows - 1) {
        // Away from the edges, as nearly every agent is, a neighbour lies a fixed distance from
        // the agent's cell in the grid's storage.
        const int32_t *const own = allMarks + cellIndex(x, y);
        for (int32_t i = 0; i < sector.cellCount; ++i) {
            marks[i] = own[m_codeDistances[size_t(sector.firstCode + i)]];
            total += marks[i];
        }
    } else {
        // Beside an edge, the neighbours across it are folded onto the grid as WrapCoords folds
        // them.
        for (int32_t i = 0; i < sector.cellCount; ++i) {
            int32_t column = x + offsets[size_t(i)].dx;
            int32_t row = y + offsets[size_t(i)].dy;
            WrapCoords(column, row);
            marks[i] = allMarks[cellIndex(column, row)];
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
    const int64_t total = senseView(agent, m_parameters.angleThreshold(), marks.data());
    const size_t cellCount = agent.ViewCells.size();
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
    const int32_t angleThreshold = m_parameters.angleThreshold();
    const int32_t wiggleThreshold = m_parameters.wiggleThreshold();
    const int32_t selectionMode = m_parameters.selectionMode();
    const int32_t strength = markStrength.value();
    m_markStrengthUsed = strength;

    // One agent's whole turn ends before the next begins, so a later agent smells the marks
    // that an earlier one laid in this step. Each sniffs as Sniff does, and chooses as
    // ChangeHeading does, but from the marks it saw rather than from shares it may not need.
    int32_t *const marks = Cells.Mark.data();
    const auto agentCount = static_cast<int32_t>(Agents.size());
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
        TAgent &agent = Agents[size_t(i)];
        const int64_t viewTotal = senseView(agent, angleThreshold, viewMarks.data());
        agent.changeHeadingFromMarks(m_random, angleThreshold, wiggleThreshold, selectionMode,
            sniffThreshold.value(), viewMarks.data(), viewTotal, shares.data());
        // The shares are kept for a saved world, which holds each agent's last ones.
        if (agent.viewShareCount > 0)
            std::copy_n(shares.data(), agent.viewShareCount, shareSlot(size_t(i)));
        int32_t column = agent.CellX + agent.StepX;
        int32_t row = agent.CellY + agent.StepY;
        WrapCoords(column, row);
        if (!agent.Outbound) {
            // Saturating at the largest 32-bit mark, as TCell::addToMark does.
            int32_t &left = marks[cellIndex(agent.CellX, agent.CellY)];
            const int32_t before = left;
            left = saturateToInt32(int64_t(left) + strength);
            deposited += int64_t(left) - before;
            newTrailCells += int32_t(left > threshold) - int32_t(before > threshold);
            ++returning;
            homeArrivals += int32_t(column == agent.HomeX) & int32_t(row == agent.HomeY);
        }
        agent.CellX = column;
        agent.CellY = row;
        agent.PixelX = column * CellSize + HalfCell;
        agent.PixelY = row * CellSize + HalfCell;
        const size_t target = cellIndex(column, row);
        Cells.State[target] = agent.KnowsCenter;
        if (Cells.IsCenter[target]) {
            // Turning for home on the center, which may hold the agent's home.
            if (agent.Outbound) {
                ++centerArrivals;
                homeArrivals += column == agent.HomeX && row == agent.HomeY ? 1 : 0;
            }
            agent.Outbound = false;
        }
    }
    m_stepMeasures.markTotal += deposited;
    m_stepMeasures.trailCells += newTrailCells;
    m_stepMeasures.centerArrivals = centerArrivals;
    m_stepMeasures.homeArrivals = homeArrivals;
    // Returning after the step: those that were, and those that turned on the center, less
    // those now at home.
    m_stepMeasures.returning = returning + centerArrivals - homeArrivals;
    return Outcome::ok();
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

void World::PlaceAgents(const Sites &sites)
{
    m_random.reseedFromClock();
    const int32_t knowsCenter = m_parameters.agentsKnowCenter() ? 1 : 0;
    const GridPosition center = centerCell();
    Canvas *const canvas = arePicturesSeen() ? &m_layers.agentLayer() : nullptr;
    for (size_t i = 0; i < Agents.size(); ++i) {
        TAgent &agent = Agents[i];
        const GridPosition home = sites[i % SiteCount];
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
