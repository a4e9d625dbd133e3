#pragma once

#include <cstddef>
#include <cstdint>

// One picture of a movie as the encoders take it: rows of 8-bit red, green and blue, three bytes
// a pixel, `stride` bytes from the start of one row to the start of the next. The pixels belong
// to the caller and need only last for the call they are passed to.
struct RgbFrame {
    int32_t width = 0;
    int32_t height = 0;
    size_t stride = 0;
    const uint8_t *pixels = nullptr;

    const uint8_t *row(int32_t y) const { return pixels + size_t(y) * stride; }
};
