/*
 * Turns QImages into RgbImages and reads the dots-per-metre resolution that a PNG would record.
 */
#include "QtPicture.h"

#include <cstring>

RgbImage rgbImageOf(const QImage &image)
{
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    RgbImage picture(pixels.width(), pixels.height());
    // Each row is copied on its own because the two images' line strides may differ.
    for (int32_t y = 0; y < picture.height(); ++y) {
        std::memcpy(picture.line(y), pixels.constScanLine(y),
            size_t(picture.width()) * sizeof(RgbImage::Pixel));
    }
    return picture;
}

PngResolution pngResolutionOf(const QImage &image)
{
    return { image.dotsPerMeterX(), image.dotsPerMeterY() };
}

PngResolution screenPngResolution()
{
    return pngResolutionOf(QImage(1, 1, QImage::Format_RGB32));
}
