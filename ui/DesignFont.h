#pragma once

#include <QFont>

// The window is laid out for Tahoma at 96 pixels per inch: every label and caption was sized
// for it. The font is loaded once, from the system or from the metric-compatible copy that
// Debian's fonts-wine ships; without either, the application's default family stands in, and
// long texts may then need more room than designed.
QFont designFont(int pixelSize);
// Whether Tahoma (or its metric-compatible copy) was found.
bool designFontAvailable();
