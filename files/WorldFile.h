#pragma once

#include "ChartState.h"
#include "CountHistory.h"
#include "Parameters.h"
#include "Result.h"
#include "RgbImage.h"
#include "WorldState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A world saved to go on later exactly where it stood: the world itself, the generator, the
// parameters, the chart, the picture layers and the counts of the steps so far.
struct SavedWorld {
    std::optional<uint64_t> seed; // none for a world of a plain new setup
    uint64_t reseedCount = 0; // reseeds of the generator since it was seeded with the seed
    uint64_t randomState = 0;
    // The parameters that the world runs on, in the window and in the batch runner alike. The
    // file also keeps the window's controls, made from these.
    ParameterValues parameters;
    WorldState world;
    ChartState::Contents chart;
    RgbImage cellLayer;
    RgbImage agentLayer;
    int64_t firstCountStep = 0;
    bool hasDroppedCounts = false;
    std::vector<int32_t> counts; // the oldest first, at most CountHistory::kMaxSteps
};

class PictureLayers;
class RandomGenerator;
class World;

// The world and its companions as a saved world keeps them; the world must exist. The seed,
// reseed count and parameters are the caller's to fill in.
SavedWorld captureWorld(World &world, const RandomGenerator &random, const ChartState &chart,
    const PictureLayers &layers, const CountHistory &counts);
// Puts a saved world back into a world and its companions; nothing here can fail, since
// decodeWorld checked it all. The seed and parameters are the caller's to restore.
void restoreWorld(SavedWorld &saved, World &world, RandomGenerator &random, ChartState &chart,
    PictureLayers &layers, CountHistory &counts);

// The file's format version; a file of a later version is refused rather than misread.
constexpr uint32_t kWorldFormatVersion = 1;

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
