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
