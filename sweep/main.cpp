#include "SweepCommands.h"
#include "SweepOptions.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<bool> isStopping { false };
volatile std::sig_atomic_t stopSignal = 0;

// Ctrl+C, and a cluster's scheduler ending the job, start no new run; the runs under way stop at
// their next step, and what finished is recorded, so the same command resumes.
extern "C" void stopOnSignal(int signal)
{
    stopSignal = signal;
    isStopping.store(true);
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const Result<SweepOptions> parsed = parseSweepOptions(arguments);
    if (!parsed.isOk()) {
        std::cerr << "trelvane-sweep: " << parsed.message() << "\nTry --help.\n";
        return kExitRefused;
    }
    const SweepOptions &options = parsed.value();
    if (options.command == SweepOptions::Command::Help) {
        std::cout << sweepHelpText();
        return 0;
    }
    if (options.command == SweepOptions::Command::Version) {
        std::cout << "trelvane-sweep " TRELVANE_VERSION "\n";
        return 0;
    }

    // Past a file size limit (ulimit -f) a write then fails with EFBIG, and the message says
    // which file, instead of the signal ending the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    CommandContext context { std::cout, std::cerr, isStopping, ::isatty(STDERR_FILENO) == 1 };
    int status = kExitRefused;
    switch (options.command) {
    case SweepOptions::Command::Merge:
        status = mergeShards(options.directory, context);
        break;
    case SweepOptions::Command::Table:
        status = tableSummary(options, context);
        break;
    case SweepOptions::Command::Check:
        status = checkExperiment(options.experimentPath, context);
        break;
    case SweepOptions::Command::Analyze:
        status = analyzeSensitivity(options.directory, options.output, options.resamples, context);
        break;
    case SweepOptions::Command::Plot:
        status = plotSummary(options.directory, options.measure, context,
            PlotStyle { options.isDeviationBand, options.smoothSteps });
        break;
    default:
        // Only a sweep stops in good order; the other commands end at once, as by default.
        std::signal(SIGINT, stopOnSignal);
        std::signal(SIGTERM, stopOnSignal);
        status = runSweep(options, context);
        break;
    }
    // A shell reports a program ended by a signal as 128 plus its number: 130 for Ctrl+C.
    if (status == kExitInterrupted && stopSignal != 0)
        return 128 + stopSignal;
    return status;
}
