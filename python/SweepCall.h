#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// A sweep run for Python by trelvane-sweep's own command, quietly: how it ended (the command's
// exit status, kExitDone and so on) and what it said on stderr.
struct SweepEnd {
    int status = 0;
    std::string messages;
};

// Runs the experiment file's sweep into directory (resuming what is there) on jobs threads, 0 for
// one per core; isStopping turning true interrupts it as Ctrl+C interrupts the command.
SweepEnd runSweepQuietly(const std::string &experimentPath, const std::string &directory,
    int32_t jobs, const std::atomic<bool> &isStopping);

// trelvane-sweep table's CSV of a finished sweep in directory (measure "" for the count; 0
// resamples for the t interval), and how it ended.
struct SweepTable {
    int status = 0;
    std::string csv;
    std::string messages;
};
SweepTable sweepTableQuietly(
    const std::string &directory, const std::string &measure, int32_t resamples, uint64_t seed);
