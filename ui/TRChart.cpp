#include "TRChart.h"

#include <QPainter>

TRChart::TRChart(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_state.setRedrawHandler([this] { update(); });
}

TRChart::~TRChart()
{
    m_state.setRedrawHandler({});
}

void TRChart::paintEvent(QPaintEvent *)
{
    m_look.background = palette().color(QPalette::Window);
    QPainter painter(this);
    ChartPainter(m_state, m_look).paint(painter, size());
}
