#pragma once

#include "Canvas.h"
#include "ImageCanvas.h"

#include <QImage>
#include <QSize>

#include <memory>

// The cell layer and the agent layer over the drawing area, both of the area's size.
class PictureLayers : public LayerHost {
public:
    explicit PictureLayers(QSize size)
        : m_size(size)
    {
    }

    void CreateLayers() override;
    void ReleaseLayers() override;
    // The model asks for a layer before each run of drawing, so this is where the canvas makes
    // sure that no copy of its image shares the pixels it is about to write.
    Canvas &cellLayer() override
    {
        m_cellLayer->beginDrawing();
        return *m_cellLayer;
    }
    Canvas &agentLayer() override
    {
        m_agentLayer->beginDrawing();
        return *m_agentLayer;
    }

    // Gives the layers the pixels of saved ones, which must be of the layers' size; creates them
    // first if there are none.
    void restore(const QImage &cells, const QImage &agents);

    bool exist() const { return m_cellLayer != nullptr; }
    const QImage &cellImage() const { return m_cellLayer->image(); }
    const QImage &agentImage() const { return m_agentLayer->image(); }
    // What the drawing area shows: the cells, with the agent layer over them where it is not white.
    QImage picture() const;

private:
    QSize m_size;
    std::unique_ptr<ImageCanvas> m_cellLayer;
    std::unique_ptr<ImageCanvas> m_agentLayer;
};

// Lays the agent layer over the cell layer; the agent layer's white pixels let the cells show.
QImage composeLayers(const QImage &cells, const QImage &agents);
