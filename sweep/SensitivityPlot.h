#pragma once

#include "Result.h"

#include <QImage>

#include <string>

// The chart of a sensitivity table (sensitivity.csv, as trelvane-sweep analyze writes it): bars
// of S1 and ST with their 95% intervals, Morris's mu* against sigma with mu*'s interval, or the
// regression coefficients' bars. Needs a QGuiApplication for its fonts.
Result<QImage> drawSensitivity(const std::string &tablePath);
// Draws it and writes it as PNG to path through a temporary file.
Outcome writeSensitivity(const std::string &tablePath, const std::string &path);
