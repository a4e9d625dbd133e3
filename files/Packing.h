#pragma once

#include "Result.h"

#include <cstdint>
#include <string>
#include <string_view>

// The packed form of a saved world's contents, qCompress's form, which the first files were
// written in: the unpacked size as four bytes, big-endian, then a zlib stream at level 6. Kept
// byte for byte, so that a world saves to the same bytes as before.
std::string packContents(std::string_view contents);

// The most bytes that packContents makes of contents of the given size.
uint64_t packedSizeBound(uint64_t contentBytes);

// Unpacks a zlib stream (the packed form without its size in front) that must give exactly
// `size` bytes. Unpacking stops at the first byte beyond them, so a small stream that unpacks to
// gigabytes costs no more than its claim. A failure says why, in words that follow "is damaged: ".
Result<std::string> unpackStream(std::string_view stream, uint64_t size);
