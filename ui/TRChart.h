#pragma once

#include "ChartPainter.h"
#include "ChartState.h"

#include <QWidget>

class RepaintPacer;

// The marked-cells chart control: it keeps the chart's items and scales in a ChartState, which
// the world feeds, and paints them with ChartPainter. A redraw that the chart asks for is a
// request: the requests of many steps reach the screen as one paint per frame.
class TRChart : public QWidget {
    Q_OBJECT
public:
    explicit TRChart(QWidget *parent = nullptr);
    ~TRChart() override;

    ChartState &state() { return m_state; }
    const ChartState &state() const { return m_state; }
    ChartLook &look() { return m_look; }
    const ChartLook &look() const { return m_look; }
    // The plotting area at the designed size; zoomed, the whole chart is drawn larger by the
    // zoom, its lines one pixel wide as designed.
    QRect plottingArea() const
    {
        return ChartPainter(m_state, m_look).plottingArea(designedSize());
    }
    void setZoom(int percent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize designedSize() const { return size() * 100 / m_zoomPercent; }

    ChartState m_state;
    int m_zoomPercent = 100;
    ChartLook m_look;
    RepaintPacer *m_pacer;
};
