#pragma once

#include "Result.h"
#include "Rounding.h"

#include <cstdint>
#include <limits>

// The one place for the parameters' defaults, shared by the window and the batch runner.
namespace Defaults {
constexpr int32_t kAngleThreshold = 45; // degrees, 0..180
constexpr int32_t kWiggleThreshold = 25; // degrees, 0..180
constexpr int32_t kMarkStrength = 50; // mark units, 0..100
constexpr int32_t kEvaporationPercent = 50; // hundredths, 0..100: rate 0.5
constexpr int32_t kSniffThreshold = 15; // mark units, 0..100
constexpr int32_t kVisibilityThreshold = 50; // mark units, 0..255
constexpr int32_t kSelectionMode = 2; // 1 roulette wheel, 2 hill climbing
constexpr bool kDiffuseOn = false;
constexpr bool kAgentsKnowCenter = false;
constexpr int32_t kAgentCount = 200;
constexpr int32_t kCellSize = 6; // pixels per cell edge, 1..10
constexpr int32_t kStepCount = 1000; // batch runs only
} // namespace Defaults

namespace Limits {
constexpr int32_t kMinCellSize = 1;
constexpr int32_t kMaxCellSize = 10;
// Each agent takes a few hundred bytes; a million of them is far more than a picture of
// 404 x 404 pixels can show and still fits in memory.
constexpr int32_t kMaxAgentCount = 1000000;
constexpr int32_t kMaxAngle = 180;
constexpr int32_t kMaxMarkStrength = 100;
constexpr int32_t kMaxSniffThreshold = 100;
constexpr int32_t kMaxVisibilityThreshold = 255;
// The most steps a world runs. One short of the largest 64-bit number, so that the counter, the
// step numbers of the counts and a saved world's sums of them never overflow; a world that
// reaches it stops, and a saved world at it still loads.
constexpr int64_t kMaxStepCount = std::numeric_limits<int64_t>::max() - 1;
} // namespace Limits

// A value for every parameter, as the window's controls hold them at their defaults.
struct ParameterValues {
    int32_t cellSize = Defaults::kCellSize;
    int32_t agentCount = Defaults::kAgentCount;
    bool agentsKnowCenter = Defaults::kAgentsKnowCenter;
    int32_t angleThreshold = Defaults::kAngleThreshold;
    int32_t wiggleThreshold = Defaults::kWiggleThreshold;
    int32_t markStrength = Defaults::kMarkStrength;
    int32_t evaporationPercent = Defaults::kEvaporationPercent; // the scroll bar's position
    int32_t sniffThreshold = Defaults::kSniffThreshold;
    int32_t visibilityThreshold = Defaults::kVisibilityThreshold;
    int32_t selectionMode = Defaults::kSelectionMode;
    bool diffuseOn = Defaults::kDiffuseOn;

    bool operator==(const ParameterValues &) const = default;
};

// The rate that an evaporation setting in hundredths (the scroll bar's position, --evaporation)
// gives: the window writes the position / 100 into its read-out and reads that text back.
Extended evaporationRateOfPercent(int32_t percent);

// What a step takes from every mark above e + 2 while diffusion is off: e = 10 x rate, rounded
// half to even. So rates a tenth apart differ, and the hundredths between them round to their
// nearest tenth: 0 to 0.05 take 0, 0.15 to 0.25 take 2 (the halves go to the even loss).
int32_t evaporationLoss(Extended rate);
inline int32_t evaporationLossOfPercent(int32_t percent)
{
    return evaporationLoss(evaporationRateOfPercent(percent));
}

// The parameters with every value that runs the same world as another replaced by one of them,
// so that two settings give the same run exactly when their results here are equal:
// - any number of agents of 0 or less makes none;
// - without diffusion, the rate reaches the world only as its loss, so every rate of one loss is
//   the lowest of them. With diffusion on, the rate also damps the spreading, and every rate
//   differs.
// Nothing else has such an equivalence: each other value changes the picture or the agents.
ParameterValues sameRunParameters(const ParameterValues &values);

// Where the simulation reads its parameters, at the moments it needs them. The window reads its
// controls and read-out texts; the batch runner answers from its options. Reads of texts can fail.
class ParameterSource {
public:
    virtual ~ParameterSource() = default;

    // Read at setup.
    virtual Result<int32_t> cellSize() = 0;
    virtual Result<int32_t> agentCount() = 0;
    virtual bool agentsKnowCenter() = 0;

    // Read during a step.
    virtual int32_t angleThreshold() = 0;
    virtual int32_t wiggleThreshold() = 0;
    virtual Result<int32_t> markStrength() = 0;
    virtual Result<int32_t> sniffThreshold() = 0;
    virtual Result<Extended> evaporationRate() = 0;
    virtual Result<int32_t> visibilityThreshold() = 0;
    virtual int32_t selectionMode() = 0; // 1, 2, or 0 for neither
    virtual bool diffuseOn() = 0;
};

// Answers every read from fixed values, with the conversions the window's read-outs go
// through: the evaporation rate is read back from its written text.
class FixedParameterSource : public ParameterSource {
public:
    FixedParameterSource() = default;
    explicit FixedParameterSource(const ParameterValues &initial)
        : values(initial)
    {
    }

    ParameterValues values;

    Result<int32_t> cellSize() override { return values.cellSize; }
    Result<int32_t> agentCount() override { return values.agentCount; }
    bool agentsKnowCenter() override { return values.agentsKnowCenter; }
    int32_t angleThreshold() override { return values.angleThreshold; }
    int32_t wiggleThreshold() override { return values.wiggleThreshold; }
    Result<int32_t> markStrength() override { return values.markStrength; }
    Result<int32_t> sniffThreshold() override { return values.sniffThreshold; }
    Result<Extended> evaporationRate() override;
    Result<int32_t> visibilityThreshold() override { return values.visibilityThreshold; }
    int32_t selectionMode() override { return values.selectionMode; }
    bool diffuseOn() override { return values.diffuseOn; }

private:
    // The rate is read twice a step; the text it goes through is written and parsed only when the
    // percentage changes.
    int32_t m_parsedPercent = -1;
    Result<Extended> m_parsedRate = Extended(0);
};
