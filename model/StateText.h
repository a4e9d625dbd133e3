#pragma once

#include "World.h"

#include <string>

// The marks row by row and the agents, one a line, as trelvane-batch --state writes them: the
// text that the tests and the web page compare worlds by.
std::string stateText(const World &world);
