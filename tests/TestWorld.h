#pragma once

#include "ChartState.h"
#include "PictureLayers.h"
#include "World.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

// Fixed parameters; a text set here makes that read fail with it, as a bad text in the window's
// field would.
class FixedParameters : public FixedParameterSource {
public:
    std::optional<std::string> badCellSizeText;
    std::optional<std::string> badAgentCountText;
    std::optional<std::string> badMarkStrengthText;

    Result<int32_t> cellSize() override;
    Result<int32_t> agentCount() override;
    Result<int32_t> markStrength() override;
};

// A generator whose Random(n) answers from a queue of scripted draws (checked against n);
// when the queue is empty it falls back to the real generator.
class ScriptedRandom : public RandomGenerator {
public:
    ScriptedRandom()
        : RandomGenerator([] { return uint64_t(7); }, Scripted {})
    {
    }
    std::deque<int32_t> draws;
    int32_t drawsTaken = 0;
    // The n of every Random(n) call, scripted or not, in order: it shows which draws a
    // choice made.
    std::vector<int32_t> askedRanges;

protected:
    int32_t scriptedRandom(int32_t n) override;
};

// A complete world on the real picture layers and chart, with a repeatable generator.
struct TestWorld {
    explicit TestWorld(uint64_t seed = 1, PanelSize panel = {});
    FixedParameters parameters;
    PictureLayers layers;
    ChartState chart;
    uint64_t reseeds = 0;
    RandomGenerator random;
    World world;

    // A world with the given cell size, no agents and every mark set to `mark`.
    void buildEmpty(int32_t cellSize, int32_t mark);
    void setAllMarks(int32_t mark);
    TAgent &addAgent(int32_t column, int32_t row);
};

// The same world on a scripted generator: site draws, headings and choices can be set case by
// case. Setup's draws fall back to the real generator when the script is empty.
struct ScriptedWorld {
    ScriptedWorld();
    FixedParameters parameters;
    PictureLayers layers { 404, 404 };
    ChartState chart;
    ScriptedRandom random;
    World world;

    void buildEmpty(int32_t cellSize, int32_t mark);
    TAgent &addAgent(int32_t column, int32_t row);
};

// Helpers for either kind of world.
void setAllMarks(World &world, int32_t mark);
// An outbound agent standing on its home cell (column, row), with radius 2 and pixel position
// set; every other field as created.
TAgent &addAgent(World &world, int32_t column, int32_t row);
// Moves every agent some cells away from its home and sets it on its way back, so that trails are
// laid from the first step on instead of after the long first trip to the center.
void sendAgentsHomeFromAfar(World &world);
