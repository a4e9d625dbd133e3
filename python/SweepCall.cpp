#include "SweepCall.h"

#include "SweepCommands.h"
#include "SweepOptions.h"

#include <QGuiApplication>

#include <memory>
#include <sstream>

namespace {

QtMessageHandler previousHandler = nullptr;

// Qt's complaint that there is no runtime folder says nothing to the user of a sweep.
void quietMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (!text.startsWith(QLatin1String("QStandardPaths:")) && previousHandler)
        previousHandler(type, context, text);
}

// The summary chart's texts need fonts, so a QGuiApplication, on the offscreen platform unless
// QT_QPA_PLATFORM names another. It lives only while the sweep does: pictures encoded while one
// exists carry the screen's resolution, and would then differ from the batch runner's files.
std::unique_ptr<QGuiApplication> makeGuiApplication()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "trelvane";
    static char *argv[] = { name, nullptr };
    return std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace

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
    std::unique_ptr<QGuiApplication> application;
    previousHandler = qInstallMessageHandler(quietMessageHandler);
    CommandContext context { out, err, isStopping, false, [&] {
                                if (!QGuiApplication::instance())
                                    application = makeGuiApplication();
                            } };
    SweepEnd end;
    end.status = runSweep(options, context);
    end.messages = err.str();
    application.reset();
    qInstallMessageHandler(previousHandler);
    return end;
}
