#include "BatchOptions.h"
#include "BatchRun.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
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
    return runBatch(options.value(), std::cout, std::cerr);
}
