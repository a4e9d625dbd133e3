#pragma once

#include "BatchOptions.h"
#include "StateText.h"
#include "World.h"

#include <atomic>
#include <iosfwd>
#include <string>

// The layout file: the ten home sites in home order ("site COLUMN ROW", two sites on one cell
// twice), the center's middle cell and its block's cells row by row, and the layout's measures.
std::string layoutText(const World &world);

// Runs Setup and the steps, writes the requested files and prints the summary line. Returns the
// process exit status: 0, or 2 when an output is refused or cannot be written. The old files then
// stay as they were, unless a rename into place fails after others succeeded (the message says
// which files were written); no file is ever left half-written. Once isStopping turns true the run
// ends at its next step with status 130, writing nothing.
int runBatch(const BatchOptions &options, std::ostream &out, std::ostream &err,
    const std::atomic<bool> *isStopping = nullptr);
