#pragma once

#include "RgbFrame.h"
#include "RgbImage.h"

#include <vector>

// A picture as the movie encoders take it. The one place where a picture becomes a movie frame:
// its pixels are copied to 8-bit RGB rows, which the frame points into while this lives.
class PictureFrame {
public:
    explicit PictureFrame(const RgbImage &picture)
        : m_width(picture.width())
        , m_height(picture.height())
    {
        m_rgb.reserve(size_t(m_width) * size_t(m_height) * 3);
        for (int32_t y = 0; y < m_height; ++y) {
            const RgbImage::Pixel *line = picture.line(y);
            for (int32_t x = 0; x < m_width; ++x) {
                const Rgb color = RgbImage::colorOf(line[x]);
                m_rgb.insert(m_rgb.end(), { color.red, color.green, color.blue });
            }
        }
    }
    RgbFrame frame() const { return { m_width, m_height, size_t(m_width) * 3, m_rgb.data() }; }

private:
    int32_t m_width;
    int32_t m_height;
    std::vector<uint8_t> m_rgb;
};
