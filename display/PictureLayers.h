#pragma once

#include "Canvas.h"
#include "ImageCanvas.h"
#include "RgbImage.h"

#include <memory>

// The cell layer and the agent layer over the drawing area, both of the area's size.
class PictureLayers : public LayerHost {
public:
    PictureLayers(int32_t width, int32_t height)
        : m_width(width)
        , m_height(height)
    {
    }

    void CreateLayers() override;
    void ReleaseLayers() override;
    Canvas &cellLayer() override { return *m_cellLayer; }
    Canvas &agentLayer() override { return *m_agentLayer; }

    // Gives the layers the pixels of saved ones, which must be of the layers' size; creates them
    // first if there are none.
    void restore(const RgbImage &cells, const RgbImage &agents);

    bool exist() const { return m_cellLayer != nullptr; }
    const RgbImage &cellImage() const { return m_cellLayer->image(); }
    const RgbImage &agentImage() const { return m_agentLayer->image(); }
    // What the drawing area shows: the cells, with the agent layer over them where it is not white.
    RgbImage picture() const;
    // The same into an image that is kept from one call to the next, so that showing the picture
    // again and again allocates nothing.
    void composeInto(RgbImage &picture) const;

private:
    int32_t m_width;
    int32_t m_height;
    std::unique_ptr<ImageCanvas> m_cellLayer;
    std::unique_ptr<ImageCanvas> m_agentLayer;
};

// Lays the agent layer over the cell layer, which must be of the same size; the agent layer's
// white pixels let the cells show.
void composeLayers(const RgbImage &cells, const RgbImage &agents, RgbImage &picture);
RgbImage composeLayers(const RgbImage &cells, const RgbImage &agents);
