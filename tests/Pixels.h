#pragma once

#include "RgbImage.h"

#include <cstdint>

using Pixel = RgbImage::Pixel;

// A pixel as the picture layers hold it.
constexpr Pixel rgb(int32_t red, int32_t green, int32_t blue)
{
    return RgbImage::pixelOf({ uint8_t(red), uint8_t(green), uint8_t(blue) });
}
