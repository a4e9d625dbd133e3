#pragma once

#include "Parameters.h"
#include "Result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Everything a batch run is told on its command line; the defaults are the window's.
struct BatchOptions {
    int32_t steps = Defaults::kStepCount;
    std::optional<uint64_t> seed; // none: taken from the clock and printed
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
    std::string countsPath;
    std::string statePath;
    std::string picturePath;
    bool helpRequested = false;
};

// Reads the arguments after the program name. A failure names the option and what was wrong.
Result<BatchOptions> parseBatchOptions(const std::vector<std::string> &arguments);

// The usage text that --help prints, built from the same table the parser uses.
std::string batchHelpText();
