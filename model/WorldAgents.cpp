#include "Rounding.h"
#include "World.h"

#include <string>

World::Sector World::sectorOf(int32_t heading, int32_t angleThreshold)
{
    // The bounds are shifted by half a sector, so that each code covers the angles nearest to
    // its own direction; the sector runs from the first code to the last, 8 followed by 1.
    const auto sector = [](int32_t lowerBound, int32_t upperBound) {
        const int32_t firstCode = sectorBoundCode(lowerBound);
        const int32_t lastCode = sectorBoundCode(upperBound);
        return Sector { firstCode - 1, 1 + (lastCode - firstCode + 8) % 8 };
    };
    // Every agent asks in every step, with the step's one threshold: the sectors of the headings
    // 0..360 that agents hold between steps are worked out once per threshold.
    if (angleThreshold != m_sectorsThreshold) {
        for (int32_t h = 0; h <= 360; ++h)
            m_sectors[size_t(h)] = sector(h - angleThreshold, h + angleThreshold);
        m_sectorsThreshold = angleThreshold;
    }
    if (heading < 0 || heading > 360)
        return sector(heading - angleThreshold, heading + angleThreshold);
    return m_sectors[size_t(heading)];
}

int64_t World::senseView(TAgent &agent, int32_t angleThreshold, int32_t *marks)
{
    const Sector sector = sectorOf(agent.Heading, angleThreshold);

    // The columns and rows beside the agent's, folded onto the grid as WrapCoords folds them.
    const int32_t x = agent.CellX;
    const int32_t y = agent.CellY;
    const auto columns = size_t(GridCols);
    const size_t rowStart[3] = { (y == 0 ? size_t(GridRows - 1) : size_t(y - 1)) * columns,
        size_t(y) * columns, (y == GridRows - 1 ? 0 : size_t(y + 1)) * columns };
    const int32_t column[3] = { x == 0 ? GridCols - 1 : x - 1, x, x == GridCols - 1 ? 0 : x + 1 };

    // The total is formed in 64 bits: eight large marks overflow 32.
    const int32_t *const allMarks = Cells.Mark.data();
    agent.ViewCells.clear();
    int64_t total = 0;
    for (int32_t i = 0; i < sector.cellCount; ++i) {
        const Offset offset = kDirectionCodeOffsets[(sector.firstCode + i) & 7];
        agent.ViewCells.push_back(offset);
        marks[i] = allMarks[rowStart[offset.dy + 1] + size_t(column[offset.dx + 1])];
        total += marks[i];
    }
    agent.ViewSum = saturateToInt32(total);
    return total;
}

void World::Sniff(int32_t index)
{
    TAgent &agent = Agents[size_t(index)];
    std::array<int32_t, TAgent::kMaxViewCells> marks {};
    const int64_t total = senseView(agent, m_parameters.angleThreshold(), marks.data());
    agent.setShares(marks.data(), total);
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
    for (int32_t i = 0; i < agentCount; ++i) {
        TAgent &agent = Agents[size_t(i)];
        const int64_t viewTotal = senseView(agent, angleThreshold, viewMarks.data());
        agent.changeHeadingFromMarks(m_random, angleThreshold, wiggleThreshold, selectionMode,
            sniffThreshold.value(), viewMarks.data(), viewTotal);
        int32_t column = agent.CellX + agent.StepX;
        int32_t row = agent.CellY + agent.StepY;
        WrapCoords(column, row);
        if (!agent.Outbound) {
            // Saturating at the largest 32-bit mark, as TCell::addToMark does.
            int32_t &left = marks[cellIndex(agent.CellX, agent.CellY)];
            left = saturateToInt32(int64_t(left) + strength);
        }
        agent.CellX = column;
        agent.CellY = row;
        agent.PixelX = column * CellSize + HalfCell;
        agent.PixelY = row * CellSize + HalfCell;
        const size_t target = cellIndex(column, row);
        Cells.State[target] = agent.KnowsCenter;
        if (Cells.IsCenter[target])
            agent.Outbound = false;
    }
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
    Canvas &canvas = m_layers.agentLayer();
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
        agent.Draw(canvas);
    }
}
