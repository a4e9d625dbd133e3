#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The packed form of a saved world's contents, as Qt's qCompress made it at level 6 when the files
// were first written: the unpacked size as 4 bytes, big-endian, then a zlib stream. Kept byte for
// byte, so that a world saved today is the file that an earlier Trelvane would have written.
std::string packContents(std::string_view contents);

// The unpacked contents, which must be exactly `size` bytes, or nothing when the bytes are not a
// zlib stream of that size or claim another size in front.
std::optional<std::string> unpackContents(std::string_view packed, uint64_t size);
