/*
 * Wires the chart widget: the state's redraw requests go to a RepaintPacer, and each paint scales
 * by the zoom and draws at the designed size.
 */
#include "TRChart.h"

#include "RepaintPacer.h"

#include <QPainter>

TRChart::TRChart(QWidget *parent)
    : QWidget(parent)
    , m_pacer(new RepaintPacer(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_state.setRedrawHandler([this] { m_pacer->request(); });
}

TRChart::~TRChart()
{
    // Removes the handler, which captures this, before the widget is torn down.
    m_state.setRedrawHandler({});
}

void TRChart::setZoom(int percent)
{
    m_zoomPercent = percent;
    update();
}

void TRChart::paintEvent(QPaintEvent *)
{
    m_look.background = palette().color(QPalette::Window);
    QPainter painter(this);
    if (m_zoomPercent != 100)
        painter.scale(m_zoomPercent / 100.0, m_zoomPercent / 100.0);
    ChartPainter(m_state, m_look).paint(painter, designedSize());
}
