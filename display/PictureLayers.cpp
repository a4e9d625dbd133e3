/*
 * Owns the drawing area's two canvases and composes them into one picture, with the cells below
 * and every non-white agent pixel copied over them. Restoring saved pixels creates the canvases
 * first if there are none. Without canvases, a picture of another size is replaced by a fresh
 * image of the area's size, and one of the right size is whitened.
 */
#include "PictureLayers.h"

#include <cassert>

void PictureLayers::CreateLayers()
{
    // The cell layer is never wiped, so it tracks nothing; the agent layer is wiped every step and
    // keeps its painted boxes.
    m_cellLayer = std::make_unique<ImageCanvas>(m_width, m_height, ImageCanvas::WipeTracking::Off);
    m_agentLayer = std::make_unique<ImageCanvas>(m_width, m_height, ImageCanvas::WipeTracking::On);
}

void PictureLayers::ReleaseLayers()
{
    m_agentLayer.reset();
    m_cellLayer.reset();
}

void PictureLayers::restore(const RgbImage &cells, const RgbImage &agents)
{
    if (!exist())
        CreateLayers();
    m_cellLayer->restorePixels(cells);
    m_agentLayer->restorePixels(agents);
}

RgbImage PictureLayers::picture() const
{
    RgbImage picture;
    composeInto(picture);
    return picture;
}

void PictureLayers::composeInto(RgbImage &picture) const
{
    if (!exist()) {
        if (picture.width() != m_width || picture.height() != m_height)
            picture = RgbImage(m_width, m_height);
        else
            picture.fill(RgbImage::kWhitePixel);
        return;
    }
    composeLayers(cellImage(), agentImage(), picture);
}

void composeLayers(const RgbImage &cells, const RgbImage &agents, RgbImage &picture)
{
    assert(cells.width() == agents.width() && cells.height() == agents.height());
    // Copying the cells first gives the picture their size, so the loop can read both images row
    // by row.
    picture = cells;
    for (int32_t y = 0; y < picture.height(); ++y) {
        RgbImage::Pixel *target = picture.line(y);
        const RgbImage::Pixel *source = agents.line(y);
        for (int32_t x = 0; x < picture.width(); ++x) {
            if (source[x] != RgbImage::kWhitePixel)
                target[x] = source[x];
        }
    }
}

RgbImage composeLayers(const RgbImage &cells, const RgbImage &agents)
{
    RgbImage picture;
    composeLayers(cells, agents, picture);
    return picture;
}
