#pragma once

#include "ChartState.h"
#include "PictureLayers.h"
#include "World.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

// Parameters as plain fields; a text field set to a value makes that read fail with it.
class FixedParameters : public ParameterSource {
public:
    int32_t cellSizeValue = Defaults::kCellSize;
    int32_t agentCountValue = Defaults::kAgentCount;
    bool knowsCenter = Defaults::kAgentsKnowCenter;
    int32_t angle = Defaults::kAngleThreshold;
    int32_t wiggle = Defaults::kWiggleThreshold;
    int32_t strength = Defaults::kMarkStrength;
    int32_t sniff = Defaults::kSniffThreshold;
    int32_t evaporationPercent = Defaults::kEvaporationPercent;
    int32_t visibility = Defaults::kVisibilityThreshold;
    int32_t selection = Defaults::kSelectionMode;
    bool diffuse = Defaults::kDiffuseOn;
    std::optional<std::string> badCellSizeText;
    std::optional<std::string> badAgentCountText;
    std::optional<std::string> badMarkStrengthText;

    Result<int32_t> cellSize() override;
    Result<int32_t> agentCount() override;
    bool agentsKnowCenter() override { return knowsCenter; }
    int32_t angleThreshold() override { return angle; }
    int32_t wiggleThreshold() override { return wiggle; }
    Result<int32_t> markStrength() override;
    Result<int32_t> sniffThreshold() override { return sniff; }
    Result<Extended> evaporationRate() override;
    Result<int32_t> visibilityThreshold() override { return visibility; }
    int32_t selectionMode() override { return selection; }
    bool diffuseOn() override { return diffuse; }
};

// A generator whose Random(n) answers from a queue of scripted draws (checked against n);
// when the queue is empty it falls back to the real generator.
class ScriptedRandom : public RandomGenerator {
public:
    ScriptedRandom()
        : RandomGenerator([] { return uint64_t(7); })
    {
    }
    std::deque<int32_t> draws;
    int32_t drawsTaken = 0;
    // The n of every Random(n) call, scripted or not, in order: it shows which draws a
    // choice made.
    std::vector<int32_t> askedRanges;
    int32_t Random(int32_t n) override;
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
    PictureLayers layers { QSize(404, 404) };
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
