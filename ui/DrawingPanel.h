#pragma once

#include "RgbImage.h"

#include <QFrame>

class PictureLayers;
class RepaintPacer;

// The drawing area: a sunken panel whose inside shows the picture layers. Painting only copies
// the composed picture to the screen; the step has drawn it already. Pointer positions are
// reported in the pixels of the inside, which are the layers' pixels.
class DrawingPanel : public QFrame {
    Q_OBJECT
public:
    DrawingPanel(const PictureLayers &layers, QWidget *parent);

    // Where the inside, and with it the picture, begins within the panel.
    QPoint clientOrigin() const { return contentsRect().topLeft(); }
    // Asks for the picture to be shown again; several requests within a frame give one paint.
    void requestRepaint();

signals:
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    void mouseMove(Qt::KeyboardModifiers modifiers, int x, int y);
    void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPoint clientPosition(const QMouseEvent *event) const;

    const PictureLayers &m_layers;
    RgbImage m_picture; // the last picture shown, kept so that a paint allocates nothing
    RepaintPacer *m_pacer;
};
