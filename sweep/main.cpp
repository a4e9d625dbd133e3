#include "SweepOptions.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const Result<SweepOptions> options = parseSweepOptions(arguments);
    if (!options.isOk()) {
        std::cerr << "trelvane-sweep: " << options.message() << "\nTry --help.\n";
        return 2;
    }
    switch (options.value().command) {
    case SweepOptions::Command::Help:
        std::cout << sweepHelpText();
        return 0;
    case SweepOptions::Command::Version:
        std::cout << "trelvane-sweep " TRELVANE_VERSION "\n";
        return 0;
    default:
        std::cerr << "trelvane-sweep: not built yet\n";
        return 2;
    }
}
