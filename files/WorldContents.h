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

// A world file's contents and its frame, without the packing and the checksum, which need zlib
// and nettle: the web page builds these with its browser's own packing and digest instead.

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

// The file's format version; a file of a later version is refused rather than misread. Version 2
// adds the arena of an arena's world; a default world is still written as version 1, byte for
// byte as before, so that its files stay those that every earlier program reads.
constexpr uint32_t kWorldFormatVersion = 2;
constexpr uint32_t kFirstArenaFormatVersion = 2;
// The version a world is written in: the first that can hold it.
uint32_t worldFormatVersionOf(const SavedWorld &world);
// Signature, version, and the sizes of the contents unpacked and packed.
constexpr size_t kWorldHeaderBytes = 40;
constexpr size_t kWorldChecksumBytes = 32;

// A world's contents unpacked, and back. A failure says why, in words that follow
// "is damaged: ".
std::string worldContentsOf(const SavedWorld &world);
// The drawing area is the one the default world is laid over; an arena's world brings its own,
// its arena's size times its cell size (arenaPanelOf), at most kMaxArenaPanelSide a side.
Result<SavedWorld> readWorldContents(
    std::string_view contents, PanelSize panel, uint32_t version = 1);
// The most that a world's contents can take unpacked on a drawing area of this size, or, from
// version 2 on, in an arena's world of any size.
uint64_t maxWorldContentBytes(PanelSize panel, uint32_t version = 1);

// A world file is this header, the packed contents (their unpacked size as four bytes,
// big-endian, then a zlib stream) and a SHA-256 checksum of all that precedes it.
std::string worldFileHeader(uint64_t contentBytes, uint64_t packedBytes, uint32_t version = 1);

struct WorldFileParts {
    std::string_view signedPart; // the header and the packed contents
    std::string_view checksum;
    uint64_t contentBytes = 0; // the unpacked size that the header gives
    uint32_t version = 1;
};
// A world file's parts, after checking the signature, the version and the sizes against the
// file's and the largest a world file can be. A failure says why, in words that follow the
// file's name.
Result<WorldFileParts> splitWorldFile(
    std::string_view bytes, PanelSize panel, uint64_t maxFileBytes);
// The zlib stream of the packed contents, whose size in front must be the header's.
Result<std::string_view> packedStreamOf(const WorldFileParts &parts);
