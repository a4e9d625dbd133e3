#include "Rounding.h"
#include "World.h"

#include <string>

namespace {
// The offsets of the direction codes 1..8, in the order of growing angle.
constexpr std::array<Offset, 8> kCodeOffsets { { { 1, 1 }, { 0, 1 }, { -1, 1 }, { -1, 0 },
    { -1, -1 }, { 0, -1 }, { 1, -1 }, { 1, 0 } } };

// Direction code 1..8 of a sector bound rounded to whole degrees 0..360: 0..45 is code 1,
// 46..90 code 2, and so on up to 316..360 for code 8.
int32_t directionCode(double bound)
{
    NormalizeAngle(bound);
    const auto degrees = static_cast<int32_t>(roundHalfEven(bound));
    return degrees <= 45 ? 1 : (degrees - 1) / 45 + 1;
}
} // namespace

void World::Sniff(int32_t index)
{
    TAgent &agent = Agents[size_t(index)];
    const int32_t threshold = m_parameters.angleThreshold();

    // The bounds are shifted by half a sector, so that each code covers the angles nearest to
    // its own direction.
    const int32_t firstCode = directionCode(double(agent.Heading - threshold) - 22.5);
    const int32_t lastCode = directionCode(double(agent.Heading + threshold) - 22.5);
    agent.ViewCells.clear();
    for (int32_t code = firstCode;; code = code % 8 + 1) {
        agent.ViewCells.push_back(kCodeOffsets[size_t(code - 1)]);
        if (code == lastCode)
            break;
    }

    // The total is formed in 64 bits: eight large marks overflow 32.
    std::array<int32_t, TAgent::kMaxViewCells> marks {};
    int64_t total = 0;
    for (size_t i = 0; i < agent.ViewCells.size(); ++i) {
        int32_t column = agent.CellX + agent.ViewCells[i].dx;
        int32_t row = agent.CellY + agent.ViewCells[i].dy;
        WrapCoords(column, row);
        marks[i] = cell(column, row).Mark;
        total += marks[i];
    }
    agent.ViewSum = saturateToInt32(total);
    agent.ViewShares.resize(agent.ViewCells.size());
    for (size_t i = 0; i < agent.ViewCells.size(); ++i) {
        agent.ViewShares[i] =
            total > 0 ? static_cast<double>(Extended(marks[i]) / Extended(total) * 100) : 0.0;
    }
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

    // One agent's whole turn ends before the next begins, so a later agent smells the marks
    // that an earlier one laid in this step.
    const auto agentCount = static_cast<int32_t>(Agents.size());
    for (int32_t i = 0; i < agentCount; ++i) {
        Sniff(i);
        TAgent &agent = Agents[size_t(i)];
        agent.ChangeHeading(
            m_random, angleThreshold, wiggleThreshold, selectionMode, sniffThreshold.value());
        int32_t column = agent.CellX + agent.StepX;
        int32_t row = agent.CellY + agent.StepY;
        WrapCoords(column, row);
        if (!agent.Outbound)
            cell(agent.CellX, agent.CellY).addToMark(markStrength.value());
        agent.CellX = column;
        agent.CellY = row;
        agent.PixelX = column * CellSize + HalfCell;
        agent.PixelY = row * CellSize + HalfCell;
        TCell &target = cell(column, row);
        target.setState(agent.KnowsCenter);
        if (target.IsCenter)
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
