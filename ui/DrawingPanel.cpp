#include "DrawingPanel.h"

#include "PictureLayers.h"
#include "QtPicture.h"
#include "RepaintPacer.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

DrawingPanel::DrawingPanel(const PictureLayers &layers, QWidget *parent)
    : QFrame(parent)
    , m_layers(layers)
    , m_pacer(new RepaintPacer(this))
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    // Moves are reported without a button held too: a release that went elsewhere leaves its
    // painting flag set, and painting then goes on at every move over the area.
    setMouseTracking(true);
    // The picture covers the whole inside; nothing needs to be cleared under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void DrawingPanel::requestRepaint()
{
    m_pacer->request();
}

void DrawingPanel::setZoom(int percent)
{
    m_zoomPercent = percent;
    update();
}

void DrawingPanel::zoomInto(const RgbImage &picture, int percent, RgbImage &zoomed)
{
    const int32_t width = int32_t(int64_t(picture.width()) * percent / 100);
    const int32_t height = int32_t(int64_t(picture.height()) * percent / 100);
    if (zoomed.width() != width || zoomed.height() != height)
        zoomed = RgbImage(width, height);
    for (int32_t y = 0; y < height; ++y) {
        const RgbImage::Pixel *from = picture.line(int32_t(int64_t(y) * 100 / percent));
        RgbImage::Pixel *to = zoomed.line(y);
        for (int32_t x = 0; x < width; ++x)
            to[x] = from[int64_t(x) * 100 / percent];
    }
}

void DrawingPanel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect inside = contentsRect();
    painter.setClipRect(inside & event->rect());
    // The layers are the panel's full size, laid from the inside's corner: their last pixels
    // lie under the border and are cut off, as the grid's last cells are.
    m_layers.composeInto(m_picture);
    if (m_zoomPercent == 100) {
        painter.drawImage(inside.topLeft(), qImageOver(m_picture));
    } else {
        zoomInto(m_picture, m_zoomPercent, m_zoomed);
        painter.drawImage(inside.topLeft(), qImageOver(m_zoomed));
    }
    painter.setClipping(false);
    drawFrame(&painter);
}

QPoint DrawingPanel::clientPosition(const QMouseEvent *event) const
{
    // The picture's pixel shown at the pointer, as zoomInto maps them (rounded toward minus
    // infinity, so that a pointer just left of the picture stays off it).
    const QPoint onScreen = event->position().toPoint() - clientOrigin();
    const auto unzoomed = [this](int value) {
        const int scaled = value * 100;
        return scaled >= 0 ? scaled / m_zoomPercent
                           : -((-scaled + m_zoomPercent - 1) / m_zoomPercent);
    };
    return QPoint(unzoomed(onScreen.x()), unzoomed(onScreen.y()));
}

void DrawingPanel::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = clientPosition(event);
    emit mouseDown(event->button(), event->modifiers(), at.x(), at.y());
}

void DrawingPanel::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = clientPosition(event);
    emit mouseMove(event->modifiers(), at.x(), at.y());
}

void DrawingPanel::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = clientPosition(event);
    emit mouseUp(event->button(), event->modifiers(), at.x(), at.y());
}
