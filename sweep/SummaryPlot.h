#pragma once

#include "Result.h"

#include <QImage>

#include <string>

// The summary chart of a sweep, drawn from its counts.csv alone: for every combination of the
// varied parameters (the columns between run and step) the mean count at each recorded step over
// the runs of that combination, with a band of one standard deviation around it, one colour per
// combination, and a legend. Combinations are listed in the order of their first run. The
// chart's frame, scales and fonts are the window's chart's. Needs a QGuiApplication for its fonts.
// Another column recorded after the count (a measure of trail formation) is drawn the same way.
Result<QImage> drawSummary(const std::string &countsPath, const std::string &column = "count");

// Draws the summary and writes it as PNG to path through a temporary file.
Outcome writeSummary(
    const std::string &countsPath, const std::string &path, const std::string &column = "count");
