#pragma once

#include <array>
#include <cstdint>

// The one palette of a GIF movie. A GIF frame holds at most 256 colours and the picture may hold
// 258: every grey level, the sites' red and the center's green. The palette keeps red, green and
// 254 grey levels exact: all but 1 and 254, the extremes that a picture shows least (a cell of
// mark 254, and one of mark 1 under a visibility threshold of 0). Those two become their darker
// neighbour, 0 and 253, so that a marked cell never turns white. White, black and the agents'
// grey rim are exact. Any other colour, which the pictures never hold, takes the nearest entry.
class GifPalette {
public:
    static constexpr uint8_t kRedIndex = 0;
    static constexpr uint8_t kGreenIndex = 1;

    GifPalette();
    struct Colour {
        uint8_t red, green, blue;
    };
    const std::array<Colour, 256> &colours() const { return m_colours; }
    uint8_t indexOf(uint8_t red, uint8_t green, uint8_t blue) const;

private:
    std::array<Colour, 256> m_colours {};
    std::array<uint8_t, 256> m_greyIndex {};
};
