#pragma once

#include "ChartState.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include <vector>

class QPainter;

// How the marked-cells chart looks. The rims are the plotting area's distances in pixels from
// the chart's edges; the caption is placed from the plotting area's top-right corner.
struct ChartLook {
    int32_t LRim = 50;
    int32_t RRim = 20;
    int32_t TRim = 20;
    int32_t BRim = 40;
    QString Caption;
    int32_t CaptionPosX = 0; // the caption's right end, from the plotting area's right edge
    int32_t CaptionPosY = -16; // the caption's top, from the plotting area's top edge
    QFont captionFont;
    QFont scaleFont;
    QColor background = QColor(240, 240, 240);
    QColor ChartColor = Qt::white;
    QColor ChartFrameColor = Qt::black;
    QColor ColorScale = Qt::black;
    int32_t MinTicks = 3;
};

// Paints a ChartState with QPainter: the plotting area with its frame, the numeric scales along
// the bottom (Scale1X) and the left (Scale1Y), the caption, and the items of data layer 1,
// mapped linearly and cut off at the plotting area's edges. Layer 2 is hidden and not drawn.
class ChartPainter {
public:
    struct Ticks {
        std::vector<double> major; // labelled
        std::vector<double> minor; // the short ticks between them
        int32_t decimals = 0; // digits after the point in the labels
    };

    ChartPainter(const ChartState &state, const ChartLook &look)
        : m_state(state)
        , m_look(look)
    {
    }

    QRect plottingArea(QSize chartSize) const;
    void paint(QPainter &painter, QSize chartSize) const;
    QImage render(QSize chartSize) const;

    // Pixel of a data point on the plotting area, before any cutting off.
    QPointF mapToPixel(QRect area, double x, double y) const;

    // Round steps (1, 2 or 5 times a power of ten) over the range: as many ticks as keep
    // `minSpacing` pixels between them on `lengthPixels`, and never fewer than `minTicks`.
    static Ticks ticksFor(
        ChartState::Range range, int32_t minTicks, double lengthPixels, double minSpacing);
    static QString tickLabel(double value, int32_t decimals);

private:
    void paintFrame(QPainter &painter, QRect area) const;
    void paintItems(QPainter &painter, QRect area) const;
    void paintHorizontalScale(QPainter &painter, QRect area) const;
    void paintVerticalScale(QPainter &painter, QRect area) const;
    void paintCaption(QPainter &painter, QRect area) const;

    const ChartState &m_state;
    const ChartLook &m_look;
};
