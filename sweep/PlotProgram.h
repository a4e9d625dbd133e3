#pragma once

#include "Result.h"

#include <cstdint>
#include <string>
#include <vector>

// How the summary chart draws each combination's runs: the band around the mean (the 95%
// confidence interval of the mean, or one standard deviation), and each run's moving mean over
// smoothSteps recorded steps before the runs are summed (1: each step as recorded). Smoothing
// helps the event columns, whose counts jump from one recorded step to the next.
struct PlotStyle {
    bool isDeviationBand = false;
    int32_t smoothSteps = 1;
};

// The name of the program that draws a sweep's summary chart. It alone loads Qt, for the chart's
// fonts and painting, so that a sweep, and every run of it, starts without a toolkit.
inline constexpr const char *kPlotProgramName = "trelvane-sweep-plot";

// Where the plotting program is: the one that TRELVANE_SWEEP_PLOT names, or beside the running
// program, as in the build tree, or in ../libexec/trelvane/ from it, as installed. Empty when none
// holds it.
std::string plotProgramPath();

// Draws the summary chart of countsPath's column (the count, or a measure recorded beside it)
// into summaryPath with the plotting program and waits for it. What the program says on its error
// output is passed on to `warnings` when it succeeds, and becomes the failure's message when it
// does not.
Outcome runPlotProgram(const std::string &countsPath, const std::string &summaryPath,
    std::string &warnings, const std::string &column = "count", PlotStyle style = {});
// Runs the plotting program with these arguments and waits for it, as above.
Outcome runPlotProgram(std::vector<std::string> arguments, std::string &warnings);
