#pragma once

#include "Result.h"
#include "RgbImage.h"

#include <cstdint>
#include <string>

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
