/*
 * Packs bytes as a four-byte big-endian length followed by a zlib stream. Unpacking refuses a
 * stream whose output is longer or shorter than the claimed size, or that does not end cleanly.
 */
#include "Packing.h"

#include <algorithm>
#include <array>
#include <new>
#include <zlib.h>

std::string packContents(std::string_view contents)
{
    uLongf size = compressBound(uLong(contents.size()));
    std::string bytes(4 + size_t(size), '\0');
    // The length prefix holds only the low 32 bits of the size, most significant byte first.
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = char((contents.size() >> (8 * (3 - i))) & 0xffu);
    // Level 6, as qCompress was asked for.
    const int status = compress2(reinterpret_cast<Bytef *>(bytes.data() + 4), &size,
        reinterpret_cast<const Bytef *>(contents.data()), uLong(contents.size()), 6);
    if (status != Z_OK)
        throw std::bad_alloc(); // zlib fails here only for want of memory
    bytes.resize(4 + size_t(size));
    return bytes;
}

uint64_t packedSizeBound(uint64_t contentBytes)
{
    return 4 + compressBound(uLong(contentBytes));
}

Result<std::string> unpackStream(std::string_view stream, uint64_t size)
{
    using Unpacked = Result<std::string>;
    z_stream inflater {};
    if (inflateInit(&inflater) != Z_OK)
        throw std::bad_alloc(); // zlib fails here only for want of memory
    inflater.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.data()));
    inflater.avail_in = uInt(stream.size()); // at most the largest claim, well within 32 bits
    std::string contents;
    std::array<char, 65536> chunk;
    int status = Z_OK;
    // At most size + 1 bytes are ever produced, and that extra byte is what reveals a stream that
    // unpacks to more than it claims. With size 10, wanted starts at 11, and an eleventh byte ends
    // the loop with contents 11 > 10.
    while (status == Z_OK && contents.size() <= size) {
        const uint64_t wanted = std::min<uint64_t>(chunk.size(), size - contents.size() + 1);
        inflater.next_out = reinterpret_cast<Bytef *>(chunk.data());
        inflater.avail_out = uInt(wanted);
        status = inflate(&inflater, Z_NO_FLUSH); // Z_BUF_ERROR: the stream ends before its end
        contents.append(chunk.data(), size_t(wanted - inflater.avail_out));
    }
    // Bytes left over after the end of the zlib stream also make it not whole.
    const bool isWhole = status == Z_STREAM_END && inflater.avail_in == 0;
    inflateEnd(&inflater);
    if (contents.size() > size)
        return Unpacked::failure("its contents unpack to more than it claims");
    if (!isWhole || contents.size() != size)
        return Unpacked::failure("its contents do not unpack");
    return contents;
}
