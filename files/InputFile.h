#pragma once

#include "Result.h"

#include <cstddef>
#include <string>

// Reads a whole input file that a user handed us (a saved world, an experiment, a design): only a
// regular file, and only up to maxBytes. A device such as /dev/zero would otherwise be read
// until memory runs out, and a FIFO would block forever. A failure names the file in quotes and
// gives the reason: "'x' is not a regular file", "'x' is too large (...)", "cannot read 'x': ...".
Result<std::string> readInputFile(const std::string &path, size_t maxBytes);
