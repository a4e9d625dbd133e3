#include "Packing.h"

#include <limits>
#include <zlib.h>

namespace {
constexpr int kLevel = 6;
constexpr size_t kSizeBytes = 4;
} // namespace

std::string packContents(std::string_view contents)
{
    // The size in front has 32 bits; a world's contents are bounded far below that.
    const auto size = uint32_t(contents.size());
    uLongf packedSize = compressBound(uLong(contents.size()));
    std::string packed(kSizeBytes + packedSize, '\0');
    for (size_t i = 0; i < kSizeBytes; ++i)
        packed[i] = char(uint8_t(size >> (8 * (kSizeBytes - 1 - i))));
    // With a buffer of compressBound bytes, compress2 fails only for want of memory, which
    // std::string would have thrown for already.
    compress2(reinterpret_cast<Bytef *>(packed.data() + kSizeBytes), &packedSize,
        reinterpret_cast<const Bytef *>(contents.data()), uLong(contents.size()), kLevel);
    packed.resize(kSizeBytes + packedSize);
    return packed;
}

std::optional<std::string> unpackContents(std::string_view packed, uint64_t size)
{
    if (packed.size() < kSizeBytes || size > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    uint64_t claimed = 0;
    for (size_t i = 0; i < kSizeBytes; ++i)
        claimed = (claimed << 8) | uint8_t(packed[i]);
    if (claimed != size)
        return std::nullopt;
    std::string contents(size_t(size), '\0');
    uLongf unpackedSize = uLongf(size);
    const int result = uncompress(reinterpret_cast<Bytef *>(contents.data()), &unpackedSize,
        reinterpret_cast<const Bytef *>(packed.data() + kSizeBytes),
        uLong(packed.size() - kSizeBytes));
    if (result != Z_OK || unpackedSize != size)
        return std::nullopt;
    return contents;
}
