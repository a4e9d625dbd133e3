#include "PictureLayers.h"

#include <QBuffer>

void PictureLayers::CreateLayers()
{
    m_cellLayer = std::make_unique<ImageCanvas>(m_size, ImageCanvas::WipeTracking::Off);
    m_agentLayer = std::make_unique<ImageCanvas>(m_size, ImageCanvas::WipeTracking::On);
}

void PictureLayers::ReleaseLayers()
{
    m_agentLayer.reset();
    m_cellLayer.reset();
}

void PictureLayers::restore(const QImage &cells, const QImage &agents)
{
    if (!exist())
        CreateLayers();
    m_cellLayer->restorePixels(cells);
    m_agentLayer->restorePixels(agents);
}

QImage PictureLayers::picture() const
{
    if (!exist()) {
        QImage blank(m_size, QImage::Format_RGB32);
        blank.fill(qRgb(255, 255, 255));
        return blank;
    }
    return composeLayers(cellImage(), agentImage());
}

QImage composeLayers(const QImage &cells, const QImage &agents)
{
    QImage picture = cells.convertToFormat(QImage::Format_RGB32);
    const QImage over = agents.convertToFormat(QImage::Format_RGB32);
    const QRgb white = qRgb(255, 255, 255);
    const int height = std::min(picture.height(), over.height());
    const int width = std::min(picture.width(), over.width());
    for (int y = 0; y < height; ++y) {
        auto *target = reinterpret_cast<QRgb *>(picture.scanLine(y));
        const auto *source = reinterpret_cast<const QRgb *>(over.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if ((source[x] | 0xff000000u) != white)
                target[x] = source[x];
        }
    }
    return picture;
}

Result<std::string> encodePng(const QImage &picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        return Result<std::string>::failure("cannot encode the picture as PNG");
    return std::string(png.constData(), size_t(png.size()));
}
