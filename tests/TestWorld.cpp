/*
 * Provides test fixtures for World. FixedParameters makes selected parameter reads fail as if
 * their text were not an integer; otherwise it defers to its base. ScriptedRandom serves queued
 * draws and then falls back to uniform ones. TestWorld and ScriptedWorld each build a World over
 * their own parameters, layers, chart and random source. The free functions do the grid and agent
 * work, so the fixtures and tests on a bare World share it.
 */
#include "TestWorld.h"

#include "TextConversion.h"

#include <algorithm>
#include <stdexcept>

Result<int32_t> FixedParameters::cellSize()
{
    // A bad text, when set, wins over any stored value.
    if (badCellSizeText)
        return Result<int32_t>::failure(invalidIntegerMessage(*badCellSizeText));
    return FixedParameterSource::cellSize();
}

Result<int32_t> FixedParameters::agentCount()
{
    if (badAgentCountText)
        return Result<int32_t>::failure(invalidIntegerMessage(*badAgentCountText));
    return FixedParameterSource::agentCount();
}

Result<int32_t> FixedParameters::markStrength()
{
    if (badMarkStrengthText)
        return Result<int32_t>::failure(invalidIntegerMessage(*badMarkStrengthText));
    return FixedParameterSource::markStrength();
}

int32_t ScriptedRandom::scriptedRandom(int32_t n)
{
    // Every request is logged, even one answered by the fallback, so askedRanges can outgrow
    // drawsTaken.
    askedRanges.push_back(n);
    if (draws.empty())
        return uniformBelow(n);
    const int32_t draw = draws.front();
    draws.pop_front();
    ++drawsTaken;
    // An out-of-range draw is already consumed when this throws.
    if (draw < 0 || draw >= n)
        throw std::logic_error("scripted draw out of range for Random(n)");
    return draw;
}

TestWorld::TestWorld(uint64_t seed, PanelSize panel)
    : layers(panel.width, panel.height)
    , random([this, seed] { return seed + ++reseeds; })
    , world(panel, parameters, layers, chart, random)
{
    // The seed is applied only after world has been constructed.
    random.seed(seed);
}

void TestWorld::buildEmpty(int32_t cellSize, int32_t mark)
{
    parameters.values.cellSize = cellSize;
    parameters.values.agentCount = 0;
    world.Setup();
    // Marks are filled after Setup, so they replace whatever Setup left in Cells.Mark.
    setAllMarks(mark);
}

void TestWorld::setAllMarks(int32_t mark)
{
    ::setAllMarks(world, mark);
}

TAgent &TestWorld::addAgent(int32_t column, int32_t row)
{
    return ::addAgent(world, column, row);
}

ScriptedWorld::ScriptedWorld()
    : world(PanelSize {}, parameters, layers, chart, random)
{
}

void ScriptedWorld::buildEmpty(int32_t cellSize, int32_t mark)
{
    parameters.values.cellSize = cellSize;
    parameters.values.agentCount = 0;
    world.Setup();
    setAllMarks(world, mark);
}

TAgent &ScriptedWorld::addAgent(int32_t column, int32_t row)
{
    return ::addAgent(world, column, row);
}

void setAllMarks(World &world, int32_t mark)
{
    std::fill(world.Cells.Mark.begin(), world.Cells.Mark.end(), mark);
}

TAgent &addAgent(World &world, int32_t column, int32_t row)
{
    TAgent &agent = world.Agents.emplace_back();
    agent.CellX = agent.HomeX = column;
    agent.CellY = agent.HomeY = row;
    // The agent sits at its cell's centre: with CellSize 8 and HalfCell 4, column 3 gives PixelX
    // 28.
    agent.PixelX = column * world.CellSize + world.HalfCell;
    agent.PixelY = row * world.CellSize + world.HalfCell;
    agent.Radius = 2;
    agent.Outbound = true;
    return agent;
}

void sendAgentsHomeFromAfar(World &world)
{
    for (size_t i = 0; i < world.Agents.size(); ++i) {
        TAgent &agent = world.Agents[i];
        // The agent is shifted 9 to 21 columns and 5 to 11 rows away, wrapping around the grid.
        // For example, i = 14, HomeX 2 and GridCols 20 give 2+9+1 = 12. Clearing Outbound marks
        // the agent as homeward.
        agent.CellX = (agent.HomeX + 9 + int32_t(i % 13)) % world.GridCols;
        agent.CellY = (agent.HomeY + 5 + int32_t(i % 7)) % world.GridRows;
        agent.PixelX = agent.CellX * world.CellSize + world.HalfCell;
        agent.PixelY = agent.CellY * world.CellSize + world.HalfCell;
        agent.Outbound = false;
    }
}
