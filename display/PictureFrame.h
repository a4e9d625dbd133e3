#pragma once

#include "RgbFrame.h"

#include <QImage>

// A picture as the movie encoders take it. The one place where a QImage becomes a movie frame:
// the picture is converted to 8-bit RGB rows, which the frame points into while this lives.
class PictureFrame {
public:
    explicit PictureFrame(const QImage &picture)
        : m_rgb(picture.convertToFormat(QImage::Format_RGB888))
    {
    }
    RgbFrame frame() const
    {
        return { m_rgb.width(), m_rgb.height(), size_t(m_rgb.bytesPerLine()), m_rgb.constBits() };
    }

private:
    QImage m_rgb;
};
