#pragma once

#include "PlotProgram.h"
#include "Result.h"

#include <QImage>

#include <string>
#include <vector>

// The summary chart of a sweep, drawn from its counts.csv alone: for every combination of the
// varied parameters (the columns between run and step) the mean count at each recorded step over
// the runs of that combination, with a band around it (the 95% t interval of the mean, or one
// standard deviation, as the style says), one colour per
// combination, and a legend. Combinations are listed in the order of their first run. The
// chart's frame, scales and fonts are the window's chart's. Needs a QGuiApplication for its fonts.
// More lines than kMostCurvesInOnePanel in one chart would be hard to tell apart, so then every
// value of the first varied parameter gets a panel of its own, in a grid of panels with the same
// axes, and the legend names the other parameters' values.
// Another column recorded after the count (a measure of trail formation) is drawn the same way.
Result<QImage> drawSummary(
    const std::string &countsPath, const std::string &column = "count", PlotStyle style = {});

constexpr int kMostCurvesInOnePanel = 6;

// Which panel and which line of the legend each combination takes, from the varied parameters'
// names and each combination's values (in the order of their first run). A legend entry such as
// "agents 100, wiggle 25" names every parameter that the panel's title does not; a single
// panel has an empty title.
struct SummaryLayout {
    std::vector<std::string> panels; // their titles, such as "evaporation 0.1"
    std::vector<std::string> legend; // one entry a colour; none when each panel has one line
    std::vector<size_t> panelOf; // of each combination
    std::vector<size_t> seriesOf; // each combination's colour and legend entry
};
SummaryLayout layoutSummary(
    const std::vector<std::string> &names, const std::vector<std::vector<std::string>> &values);

// Draws the summary and writes it as PNG to path through a temporary file.
Outcome writeSummary(const std::string &countsPath, const std::string &path,
    const std::string &column = "count", PlotStyle style = {});

// Writes a chart as PNG to path through a temporary file, as the sweep's charts are written.
Outcome writeChart(const QImage &image, const std::string &path);
