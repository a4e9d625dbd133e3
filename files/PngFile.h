#pragma once

#include "Result.h"
#include "RgbImage.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The resolution that a PNG file's pHYs chunk records, in dots per metre. Without a screen it is
// 3937 (100 dots per inch), what Qt gave an image when it knew of no screen: every picture that
// the batch runner and the sweep have written records it. The window records its screen's, as
// the pictures it exported always did.
struct PngResolution {
    int32_t dotsPerMeterX = 3937;
    int32_t dotsPerMeterY = 3937;
};

// The picture as PNG bytes, or why it could not be encoded: 8-bit RGB, a pHYs chunk and nothing
// else, libpng's default filters and compression. Every choice is the one Qt makes, so the files
// are byte for byte those written before the encoder left Qt. Encoded in memory first, so that a
// failed write of the bytes is reported with the system's reason like any other.
Result<std::string> encodePng(const RgbImage &picture, PngResolution resolution = {});

// A PNG picture as read: its pixels as 0xAARRGGBB words, row after row.
struct DecodedPng {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

// Decodes an 8-bit PNG picture of any colour type (grey, palette, RGB, with or without alpha;
// grey and palette pictures of fewer bits are widened exactly), or says why not. The header is
// read first and a picture wider or taller than maxSide pixels is refused before its pixels are
// given room, so a small file that claims a huge picture costs nothing. A 16-bit picture is
// refused rather than rounded: its colours would not be exactly the ones the caller compares.
Result<DecodedPng> decodePng(std::string_view bytes, int32_t maxSide);
