#include "RepaintPacer.h"

#include <QWidget>

#include <algorithm>

RepaintPacer::RepaintPacer(QWidget *widget)
    : QObject(widget)
    , m_widget(widget)
{
    m_clock.start();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The next frame is due one frame after this one was due, not after it came: a tick that
        // holds the event loop makes the timer late, and counting from the late moment would add
        // that lateness to every frame. Paints stay at least half a frame apart all the same.
        const qint64 now = m_clock.elapsed();
        m_nextPaintMs = std::max(m_nextPaintMs + kFrameMs, now + kFrameMs / 2);
        m_widget->update();
    });
}

void RepaintPacer::request()
{
    if (m_timer.isActive())
        return;
    m_timer.start(int(std::max<qint64>(0, m_nextPaintMs - m_clock.elapsed())));
}
