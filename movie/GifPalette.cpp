/*
 * Maps pixels to palette entries: greys by a table the constructor fills, red and green by
 * comparison, other colours by searching all 256 entries.
 */
#include "GifPalette.h"

#include <cstdlib>

GifPalette::GifPalette()
{
    m_colours[kRedIndex] = { 255, 0, 0 };
    m_colours[kGreenIndex] = { 0, 128, 0 };
    // Red and green take indices 0 and 1, so the 254 kept greys fill indices 2 to 255 exactly:
    // level 0 at 2, level 255 at 255.
    int index = 2;
    for (int level = 0; level < 256; ++level) {
        if (level == 1 || level == 254)
            continue;
        m_colours[size_t(index)] = { uint8_t(level), uint8_t(level), uint8_t(level) };
        m_greyIndex[size_t(level)] = uint8_t(index++);
    }
    m_greyIndex[1] = m_greyIndex[0];
    m_greyIndex[254] = m_greyIndex[253];
}

uint8_t GifPalette::indexOf(uint8_t red, uint8_t green, uint8_t blue) const
{
    if (red == green && green == blue)
        return m_greyIndex[red];
    if (red == 255 && green == 0 && blue == 0)
        return kRedIndex;
    if (red == 0 && green == 128 && blue == 0)
        return kGreenIndex;
    size_t nearest = 0;
    int nearestDistance = 1 << 30;
    for (size_t i = 0; i < m_colours.size(); ++i) {
        const int dr = red - m_colours[i].red;
        const int dg = green - m_colours[i].green;
        const int db = blue - m_colours[i].blue;
        // Squared RGB distance; the strict comparison keeps the lowest index on a tie.
        if (const int distance = dr * dr + dg * dg + db * db; distance < nearestDistance) {
            nearest = i;
            nearestDistance = distance;
        }
    }
    return uint8_t(nearest);
}
