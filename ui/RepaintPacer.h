#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

// Lets a widget that is asked to repaint after every step paint at most once per frame. The
// timer delivers up to a thousand steps a second; painting each one would take the time the
// steps need. A request made long enough after the last paint is served at the next turn of
// the event loop; the rest wait for the frame's end and are served together.
class RepaintPacer : public QObject {
public:
    static constexpr int kFrameMs = 16; // about 60 paints a second

    explicit RepaintPacer(QWidget *widget);
    void request();

private:
    QWidget *m_widget;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_nextPaintMs = 0; // on m_clock: when the next paint is due
};
