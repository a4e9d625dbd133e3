// trelvane-sweep-plot COUNTS PNG [COLUMN [ci|sd SMOOTH]]: draws a sweep's summary chart from its
// counts.csv, of the count or of a measure recorded beside it, with the band and smoothing of a
// PlotStyle. trelvane-sweep
// starts it for the chart alone, so that only this program loads Qt, whose fonts and painter the
// chart needs, and a sweep and its runs start without it.
#include "SensitivityPlot.h"
#include "SummaryPlot.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string_view>

int main(int argc, char **argv)
{
    const bool isSensitivity = argc == 4 && std::string_view(argv[1]) == "--sensitivity";
    PlotStyle style;
    if (argc == 6) {
        style.isDeviationBand = std::string_view(argv[4]) == "sd";
        style.smoothSteps = std::max(1, std::atoi(argv[5]));
    }
    if (argc != 3 && argc != 4 && argc != 6) {
        std::cerr << "Usage: trelvane-sweep-plot COUNTS.csv SUMMARY.png [COLUMN [ci|sd SMOOTH]]\n"
                     "       trelvane-sweep-plot --sensitivity SENSITIVITY.csv CHART.png\n"
                     "Draws a sweep's summary chart, or the chart of its sensitivity analysis;\n"
                     "trelvane-sweep runs it.\n";
        return 2;
    }
    // Without a screen the offscreen platform serves; one given in QT_QPA_PLATFORM is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's complaint that there is no runtime folder says nothing to the user of a command.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (!text.startsWith(QLatin1String("QStandardPaths:")))
            std::cerr << (type == QtWarningMsg ? "warning: " : "") << text.toStdString() << "\n";
    });
    int applicationArgc = 1;
    QGuiApplication application(applicationArgc, argv);
    const Outcome written = isSensitivity
        ? writeSensitivity(argv[2], argv[3])
        : writeSummary(argv[1], argv[2], argc >= 4 ? argv[3] : "count", style);
    if (!written.isOk()) {
        std::cerr << written.message() << "\n";
        return 1;
    }
    return 0;
}
