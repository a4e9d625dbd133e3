#pragma once

#include "PngFile.h"
#include "RgbImage.h"

#include <QImage>

// A picture as a Qt image over the same pixels, without copying them: the image is valid only
// while the picture lives and keeps its size, and is read-only (a write would copy the pixels).
inline QImage qImageOver(const RgbImage &picture)
{
    return QImage(reinterpret_cast<const uchar *>(picture.line(0)), picture.width(),
        picture.height(), qsizetype(picture.width()) * qsizetype(sizeof(RgbImage::Pixel)),
        QImage::Format_RGB32);
}

// A copy of a Qt image's pixels as a picture.
RgbImage rgbImageOf(const QImage &image);

// The resolution that a Qt image records.
PngResolution pngResolutionOf(const QImage &image);
// The resolution that Qt gives a new image: the screen's, or 96 dots per inch without one. A
// PNG file written from the window records it, as the files Qt wrote did.
PngResolution screenPngResolution();
