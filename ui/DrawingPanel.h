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
    // The picture's size on the screen in percent of its own (100, 150 or 200: see zoomInto).
    // Pointer positions are still reported in the picture's own pixels.
    void setZoom(int percent);
    // The picture enlarged to `percent`, each screen pixel taking the colour of the picture's
    // pixel under it (the screen pixel x shows the picture pixel x * 100 / percent, rounded
    // down): never a blend of two. At 200% every pixel is a 2 x 2 block; at 150% two pixels
    // take three, so a cell of an even number of pixels, the default 6 among them, keeps one
    // size everywhere, 9 at the default.
    static void zoomInto(const RgbImage &picture, int percent, RgbImage &zoomed);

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
    RgbImage m_zoomed; // the same, enlarged, when the zoom is not 100%
    int m_zoomPercent = 100;
    RepaintPacer *m_pacer;
};
