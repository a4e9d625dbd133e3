#pragma once

#include "Canvas.h"
#include "ImageCanvas.h"
#include "Result.h"

#include <QImage>
#include <QSize>

#include <memory>
#include <string>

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

// The picture as PNG bytes, or why it could not be encoded. Encoded in memory first, so that a
// failed write of the bytes is reported with the system's reason like any other; saving straight
// into a file would only say that it failed.
Result<std::string> encodePng(const QImage &picture);

// Lays the agent layer over the cell layer; the agent layer's white pixels let the cells show.
QImage composeLayers(const QImage &cells, const QImage &agents);
