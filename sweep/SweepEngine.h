#pragma once

#include "Experiment.h"
#include "Result.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct RunRecord;

// Runs worlds on threads, each with its own world, layers and generator, and hands the records
// over in the order of `runs` whatever order they finish in, so that the tables are always in run
// order. Runs are started in that order too, and never more than a few dozen ahead of the oldest
// unrecorded one, so that a slow run holds back few finished ones.
struct SweepEngine {
    const Experiment &experiment;
    std::vector<int64_t> runs; // run indices, ascending
    int32_t jobs = 1;
    std::string folder; // the sweep's: pictures and temporary files go there
    // Turning true starts no new run and interrupts the running ones; what finished before, in
    // order, is still recorded.
    const std::atomic<bool> &isStopping;

    // Called on this thread for every done or failed run in order; a failure (a table that cannot
    // be written) stops the sweep and is returned. So does a run whose own files could not be
    // written: the runs before it are recorded, it and those after it are not.
    using Recorder = std::function<Outcome(RunRecord &record)>;
    // Called on this thread about ten times a second while runs go on.
    using Ticker = std::function<void()>;

    Outcome run(const Recorder &record, const Ticker &tick) const;
};
