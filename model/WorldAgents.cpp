#include "Rounding.h"
#include "World.h"

#include <string>

int64_t World::senseView(TAgent &agent, int32_t angleThreshold, int32_t *marks) const
{
    // The bounds are shifted by half a sector, so that each code covers the angles nearest to
    // its own direction; the sector runs from the first code to the last, 8 followed by 1.
    const int32_t firstCode = sectorBoundCode(agent.Heading - angleThreshold);
    const int32_t lastCode = sectorBoundCode(agent.Heading + angleThreshold);
    const int32_t cellCount = 1 + (lastCode - firstCode + 8) % 8;

    // The columns and rows beside the agent's, folded onto the grid as WrapCoords folds them.
    const int32_t x = agent.CellX;
    const int32_t y = agent.CellY;
    const int32_t columns[3] = { x == 0 ? GridCols - 1 : x - 1, x, x == GridCols - 1 ? 0 : x + 1 };
    const int32_t rows[3] = { y == 0 ? GridRows - 1 : y - 1, y, y == GridRows - 1 ? 0 : y + 1 };

    // The total is formed in 64 bits: eight large marks overflow 32.
    agent.ViewCells.clear();
    int64_t total = 0;
    for (int32_t i = 0; i < cellCount; ++i) {
        const Offset offset = kDirectionCodeOffsets[(firstCode - 1 + i) % 8];
        agent.ViewCells.push_back(offset);
        marks[i] = Cells.Mark[cellIndex(columns[offset.dx + 1], rows[offset.dy + 1])];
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
