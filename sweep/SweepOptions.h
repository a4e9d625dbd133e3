#pragma once

#include "Result.h"

#include <cstdint>
#include <string>
#include <vector>

// What trelvane-sweep was asked to do, from its command line.
struct SweepOptions {
    enum class Command { Sweep, Merge, Plot, Check, Help, Version, Table, Analyze };
    Command command = Command::Sweep;
    std::string experimentPath; // Sweep and Check
    std::string directory; // the sweep's --out, or the folder that merge and plot work on
    // 0: one per core. At most kMaxJobs: each is a thread with a world of its own.
    int32_t jobs = 0;
    static constexpr int32_t kMaxJobs = 4096;
    int32_t shardIndex = 0; // 1..shardCount when sharded, else 0
    int32_t shardCount = 0;
    bool isQuiet = false;
    std::string measure; // plot: the column of counts.csv to draw; empty for the count
    std::string output = "mean_count"; // analyze: the column of runs.csv to analyse
    int32_t resamples = 1000; // analyze: the bootstrap's resamples
    // table: its format, and the bootstrap's resamples and seed (0 resamples: the t interval).
    enum class TableFormat { Markdown, Csv };
    TableFormat tableFormat = TableFormat::Markdown;
    int32_t bootstrapResamples = 0;
    uint64_t bootstrapSeed = 1;
    // plot: the band (the 95% interval of the mean, or one standard deviation) and the moving
    // mean over this many recorded steps of each run (1: none).
    bool isDeviationBand = false;
    int32_t smoothSteps = 1;
};

// Reads the arguments after the program name; a failure says what was wrong.
Result<SweepOptions> parseSweepOptions(const std::vector<std::string> &arguments);

// The text that --help prints.
std::string sweepHelpText();
