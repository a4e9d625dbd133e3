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

void DrawingPanel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect inside = contentsRect();
    painter.setClipRect(inside & event->rect());
    // The layers are the panel's full size, laid from the inside's corner: their last pixels
    // lie under the border and are cut off, as the grid's last cells are.
    m_layers.composeInto(m_picture);
    painter.drawImage(inside.topLeft(), qImageOver(m_picture));
    painter.setClipping(false);
    drawFrame(&painter);
}

QPoint DrawingPanel::clientPosition(const QMouseEvent *event) const
{
    return event->position().toPoint() - clientOrigin();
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
