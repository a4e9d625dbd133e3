/*
 * Turns a saved world into the bytes of a world file and back. Encoding lays out the unpacked
 * contents, packs them, writes a header sized for both in the world's format version, and appends
 * a SHA-256 of everything before it. Decoding runs the same path backwards: split and size checks,
 * the checksum, the packed stream, unpacking to the header's size, then reading the contents in
 * the file's version. Failures are worded to follow a file name, and readWorldFile puts the quoted
 * path in front.
 */
#include "WorldFile.h"

#include "Checksum.h"
#include "InputFile.h"
#include "Packing.h"

#include <array>

namespace {
using Failure = Result<SavedWorld>;
}

std::string encodeWorld(const SavedWorld &world)
{
    const std::string contents = worldContentsOf(world);
    const std::string packedContents = packContents(contents);
    std::string bytes =
        worldFileHeader(contents.size(), packedContents.size(), worldFormatVersionOf(world));
    bytes += packedContents;
    const std::array<uint8_t, kWorldChecksumBytes> checksum = sha256Of(bytes);
    bytes.append(checksum.begin(), checksum.end());
    return bytes;
}

uint64_t maxWorldFileBytes(PanelSize panel)
{
    // The bound is taken at the latest format version, so a file of any version the program reads
    // fits under it; it adds the header, the packed bound of the largest contents and the
    // checksum.
    return kWorldHeaderBytes + packedSizeBound(maxWorldContentBytes(panel, kWorldFormatVersion))
        + kWorldChecksumBytes;
}

Result<SavedWorld> decodeWorld(std::string_view bytes, PanelSize panel)
{
    const Result<WorldFileParts> parts = splitWorldFile(bytes, panel, maxWorldFileBytes(panel));
    if (!parts.isOk())
        return Failure::failure(parts.message());
    // The checksum is compared before anything is unpacked, so damaged bytes never reach the
    // unpacker or the reader.
    const std::array<uint8_t, kWorldChecksumBytes> checksum = sha256Of(parts.value().signedPart);
    if (parts.value().checksum
        != std::string_view(reinterpret_cast<const char *>(checksum.data()), checksum.size()))
        return Failure::failure("is damaged: its checksum does not match its contents");
    const Result<std::string_view> stream = packedStreamOf(parts.value());
    if (!stream.isOk())
        return Failure::failure(stream.message());
    Result<std::string> contents = unpackStream(stream.value(), parts.value().contentBytes);
    if (!contents.isOk())
        return Failure::failure("is damaged: " + contents.message());
    Result<SavedWorld> world = readWorldContents(contents.value(), panel, parts.value().version);
    if (!world.isOk())
        return Failure::failure("is damaged: " + world.message());
    return world;
}

Result<SavedWorld> readWorldFile(const std::string &path, PanelSize panel)
{
    // The read is capped at the largest world file, so an oversized file fails here before
    // decoding.
    const Result<std::string> bytes = readInputFile(path, size_t(maxWorldFileBytes(panel)));
    if (!bytes.isOk())
        return Failure::failure(bytes.message());
    Result<SavedWorld> world = decodeWorld(bytes.value(), panel);
    if (!world.isOk()) {
        // Built by appends: g++ 12 takes "'" + a string for an overlapping copy (-Wrestrict).
        std::string message(1, '\'');
        // The message reads as "'path' " followed by the reason, e.g. "'a.world' is damaged: ...".
        message.append(path).append("' ").append(world.message());
        return Failure::failure(message);
    }
    return world;
}
