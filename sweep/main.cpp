#include "SweepCommands.h"
#include "SweepOptions.h"

#include <QGuiApplication>

#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>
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

// Without a screen the offscreen platform serves; one given in QT_QPA_PLATFORM is kept.
std::unique_ptr<QGuiApplication> makeGuiApplication()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's complaint that there is no runtime folder says nothing to the user of a command.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (!text.startsWith(QLatin1String("QStandardPaths:")))
            std::cerr << (type == QtWarningMsg ? "warning: " : "") << text.toStdString() << "\n";
    });
    static int argc = 1;
    static char name[] = "trelvane-sweep";
    static char *argv[] = { name, nullptr };
    return std::make_unique<QGuiApplication>(argc, argv);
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

    std::unique_ptr<QGuiApplication> application;
    std::signal(SIGINT, stopOnSignal);
    std::signal(SIGTERM, stopOnSignal);
    CommandContext context { std::cout, std::cerr, isStopping, ::isatty(STDERR_FILENO) == 1, [&] {
                                if (!application)
                                    application = makeGuiApplication();
                            } };
    int status = kExitRefused;
    switch (options.command) {
    case SweepOptions::Command::Merge:
        status = mergeShards(options.directory, context);
        break;
    case SweepOptions::Command::Check:
        status = checkExperiment(options.experimentPath, context);
        break;
    case SweepOptions::Command::Plot:
        status = plotSummary(options.directory, options.measure, context);
        break;
    default:
        status = runSweep(options, context);
        break;
    }
    // A shell reports a program ended by a signal as 128 plus its number: 130 for Ctrl+C.
    if (status == kExitInterrupted && stopSignal != 0)
        return 128 + stopSignal;
    return status;
}
