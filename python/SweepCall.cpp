/*
 * Runs trelvane-sweep's sweep and table commands for Python by filling SweepOptions directly and
 * passing a CommandContext whose two streams are string buffers, so nothing reaches the console.
 * The sweep keeps only what was written to the error stream, and its output stream is dropped; the
 * table returns its CSV from the output stream together with those messages.
 */
#include "SweepCall.h"

#include "SweepCommands.h"
#include "SweepOptions.h"

#include <sstream>

SweepEnd runSweepQuietly(const std::string &experimentPath, const std::string &directory,
    int32_t jobs, const std::atomic<bool> &isStopping)
{
    SweepOptions options;
    options.command = SweepOptions::Command::Sweep;
    options.experimentPath = experimentPath;
    options.directory = directory;
    options.jobs = jobs;
    options.isQuiet = true;
    std::ostringstream out;
    std::ostringstream err;
    CommandContext context { out, err, isStopping, false };
    SweepEnd end;
    end.status = runSweep(options, context);
    end.messages = err.str();
    return end;
}

SweepTable sweepTableQuietly(
    const std::string &directory, const std::string &measure, int32_t resamples, uint64_t seed)
{
    SweepOptions options;
    options.command = SweepOptions::Command::Table;
    options.directory = directory;
    options.measure = measure;
    options.tableFormat = SweepOptions::TableFormat::Csv;
    options.bootstrapResamples = resamples;
    options.bootstrapSeed = seed;
    std::ostringstream out;
    std::ostringstream err;
    // A table cannot be interrupted: its stop flag is a local that nothing sets, so it stays
    // false.
    const std::atomic<bool> isStopping { false };
    CommandContext context { out, err, isStopping, false };
    SweepTable table;
    table.status = tableSummary(options, context);
    table.csv = out.str();
    table.messages = err.str();
    return table;
}
