#include "RepaintPacer.h"

#include <QWidget>

#include <algorithm>

RepaintPacer::RepaintPacer(QWidget *widget)
    : QObject(widget)
    , m_widget(widget)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_sinceLastPaint.restart();
        m_widget->update();
    });
}

void RepaintPacer::request()
{
    if (m_timer.isActive())
        return;
    const qint64 since = m_sinceLastPaint.isValid() ? m_sinceLastPaint.elapsed() : kFrameMs;
    m_timer.start(int(std::max<qint64>(0, kFrameMs - since)));
}
