#pragma once

#include "Layout.h"
#include "Result.h"

#include <cstddef>
#include <string>
#include <string_view>

// An arena file is a small TOML file that names a map picture beside it:
//
//     name = "double bridge"    # optional; the file's name without its extension when missing
//     map = "double-bridge.png" # a relative path inside the arena file's folder
//     wrap = false              # optional, false by default: the outside of the map is wall
//     homes = [[3, 4], [3, 4]]  # optional: the homes in order, each on a red or green pixel
//     [regions]                 # optional: free cells of these colours belong to the region
//     short = "#0000ff"
//
// One pixel of the map is one cell: white free, black wall, red a home, green a goal, a region's
// colour a free cell of that region; every pixel opaque. Without `homes` the red pixels are the
// homes in reading order (row by row); with it, every red pixel must be listed, and a home may
// be listed twice or lie on a goal. Region names are letters, digits and underscores, starting
// with a letter, since they become the names of measure columns.

// The arena file's size limit: a listing of many thousands of homes fits.
constexpr size_t kMaxArenaFileBytes = size_t(1) << 20;
// The map's size limit: a 4096 x 4096 map in the least compressible PNG still fits.
constexpr size_t kMaxArenaMapBytes = size_t(64) << 20;

// Reads an arena: the TOML file and the map picture it names. A refusal names the file, the place
// in it (line and column, or the pixel) and the reason. The layout passes layoutFault. Its walls
// are empty when no cell is wall, and its regions are empty when it names no region.
Result<Layout> readArenaFile(const std::string &path);

// Writes the TOML file and its map beside it (the same name with .png), both or neither, each
// replacing its old file only when both are complete. The homes are listed in order unless the
// listing would not fit the arena file's size limit and the map's red pixels give them anyway.
// Regions get colours of their own. readArenaFile gives the layout back exactly. Refused when the
// layout has a fault (layoutFault), or a name or region name that the file could not carry.
Outcome writeArenaFile(const std::string &path, const Layout &layout);
