#pragma once

#include "PlotProgram.h"
#include "SweepOptions.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>

// Where a command reports, and what tells it to stop.
struct CommandContext {
    std::ostream &out;
    std::ostream &err;
    const std::atomic<bool> &isStopping;
    bool isTerminal = false; // stderr is a terminal: draw the progress bar
};

// The exit statuses.
constexpr int kExitDone = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitRefused = 2; // a bad experiment file, option or output
constexpr int kExitInterrupted = 130; // as a shell reports a program ended by Ctrl+C

// Runs the sweep (or one shard of it) into its folder, resuming what is there.
int runSweep(const SweepOptions &options, CommandContext &context);
// Joins DIR/shard-*/ into DIR's runs.csv, counts.csv, pictures and summary.png.
int mergeShards(const std::string &directory, CommandContext &context);
// Reads the experiment and says how many runs it has, or what is wrong with it.
int checkExperiment(const std::string &path, CommandContext &context);
// Draws DIR/summary.png again from DIR/counts.csv.
int plotSummary(const std::string &directory, const std::string &measure, CommandContext &context,
    PlotStyle style = {});
// Prints, per combination, n, mean, standard deviation and a 95% confidence interval of a run's
// summary in DIR/runs.csv: mean_NAME, or the column NAME (mean_count without a measure).
int tableSummary(const SweepOptions &options, CommandContext &context);
// The sensitivity of a sampled sweep's output column to each parameter: prints the table and
// writes DIR/sensitivity.csv and sensitivity.png (sensitivity-NAME.* for another column).
int analyzeSensitivity(const std::string &directory, const std::string &output, int32_t resamples,
    CommandContext &context);
