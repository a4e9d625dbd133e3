#pragma once

#include "Result.h"
#include "WorldContents.h"

#include <cstdint>
#include <string>
#include <string_view>

// The bytes of a world file: a signature, the format version, the compressed contents and a
// SHA-256 checksum of all that precedes it.
std::string encodeWorld(const SavedWorld &world);
// Reads a world file's bytes for a drawing area of the given size. A failure says why, in words
// that follow the file's name: "is not a Trelvane world file", "is truncated", ...
Result<SavedWorld> decodeWorld(std::string_view bytes, PanelSize panel);

// The largest world file for a drawing area of this size; a larger one is refused unread.
uint64_t maxWorldFileBytes(PanelSize panel);

// Reads and decodes a file: only a regular file, and no larger than a world file can be. A
// failure names the file and the reason.
Result<SavedWorld> readWorldFile(const std::string &path, PanelSize panel);
