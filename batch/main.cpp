#include "BatchOptions.h"
#include "BatchRun.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

namespace {
std::atomic<bool> isStopping { false };
extern "C" void stopOnSignal(int)
{
    isStopping = true;
}
} // namespace

int main(int argc, char **argv)
{
    // A write past the file size limit would otherwise kill the program without a word; ignored,
    // the write fails with EFBIG, and the run ends with its message and status 2 as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const Result<BatchOptions> options = parseBatchOptions(arguments);
    if (!options.isOk()) {
        std::cerr << "trelvane-batch: " << options.message() << "\nTry --help.\n";
        return 2;
    }
    if (options.value().helpRequested) {
        std::cout << batchHelpText();
        return 0;
    }
    if (options.value().versionRequested) {
        std::cout << "trelvane-batch " TRELVANE_VERSION "\n";
        return 0;
    }
    // Ctrl+C or a polite kill ends the run at its next step, so that the temporary files are
    // removed and a movie's encoder is stopped and waited for.
    std::signal(SIGINT, stopOnSignal);
    std::signal(SIGTERM, stopOnSignal);
    return runBatch(options.value(), std::cout, std::cerr, &isStopping);
}
