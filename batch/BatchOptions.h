#pragma once

#include "Parameters.h"
#include "Result.h"
#include "StopCondition.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Everything a batch run is told on its command line; the defaults are the window's.
struct BatchOptions {
    int32_t steps = Defaults::kStepCount;
    std::optional<uint64_t> seed; // none: taken from the clock and printed
    ParameterValues parameters;
    std::string countsPath;
    std::string statePath;
    std::string picturePath;
    std::string arenaPath; // an arena file to set the world up on; empty: the default world
    std::string loadPath; // a saved world to go on from instead of a setup
    std::string savePath; // where to save the world after the last step
    std::string measuresPath; // the measures of trail formation, as CSV
    int32_t measureEvery = 1; // measure the K-th, 2K-th, ... step since the setup, and the last
    int32_t trailThreshold = -1; // a trail cell's mark exceeds it; -1: the visibility threshold
    std::string layoutPath; // the sites, the center block and the layout's measures
    std::string tripsPath; // the home arrivals of each site's agents over the run, as CSV
    StopCondition stopWhen; // empty: the run goes to its last step
    // A movie of the run: frame n shows step (n + 1) * movieEvery, and the last step ends it.
    std::string moviePath;
    int32_t movieEvery = 10;
    int32_t movieFramesPerSecond = 30;
    std::vector<std::string> given; // the options named on the command line, in order
    bool helpRequested = false;
    bool versionRequested = false;
};

// Reads the arguments after the program name. A failure names the option and what was wrong.
Result<BatchOptions> parseBatchOptions(const std::vector<std::string> &arguments);

// The parameters of a loaded world with those that the command line gives over them.
ParameterValues parametersOver(const ParameterValues &saved, const BatchOptions &options);

// Which evaporation rates run the same world, as the help text lists them.
std::string evaporationRatesText();

// The usage text that --help prints, built from the same table the parser uses.
std::string batchHelpText();
