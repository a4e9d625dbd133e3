/*
 * Paints a chart from its state (axis ranges and items) and its look (rims, colours, fonts,
 * caption), either onto a given QPainter or into a new image. paint clears the whole chart to the
 * background colour and derives the plotting area from the rims. When that area is wider and
 * taller than one pixel, it draws the frame, the segments, the horizontal scale and the vertical
 * scale in that order; the caption is drawn in every case. Every data value goes through
 * mapToPixel, and both scales take their tick values and decimals from ticksFor.
 */
#include "ChartPainter.h"

#include <QFontMetrics>
#include <QLine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr int32_t kMajorTickLength = 5;
constexpr int32_t kMinorTickLength = 3;
constexpr int32_t kLabelGap = 2; // between a tick's end and its label

QColor colorOf(Rgb color)
{
    return QColor(color.red, color.green, color.blue);
}

// Liang-Barsky: cuts the line to the box; false when nothing of it is inside.
bool clipToBox(QPointF &from, QPointF &to, const QRectF &box)
{
    // Liang-Barsky example: from (0,5) to (20,5) in a box spanning x 5..15 and y 0..10 gives enter
    // 0.25 and leave 0.75, so the line is cut to (5,5)-(15,5).
    const double dx = to.x() - from.x();
    const double dy = to.y() - from.y();
    double enter = 0;
    double leave = 1;
    const double p[4] = { -dx, dx, -dy, dy };
    const double q[4] = { from.x() - box.left(), box.right() - from.x(), from.y() - box.top(),
        box.bottom() - from.y() };
    for (int i = 0; i < 4; ++i) {
        // A line parallel to this edge is either wholly outside it (q < 0) or places no limit on
        // it.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            enter = std::max(enter, t);
        else
            leave = std::min(leave, t);
    }
    if (enter > leave)
        return false;
    const QPointF start = from;
    from = start + QPointF(dx, dy) * enter;
    to = start + QPointF(dx, dy) * leave;
    return true;
}

QPoint roundedPoint(QPointF point)
{
    return QPoint(int(std::lround(point.x())), int(std::lround(point.y())));
}

} // namespace

// The rims may leave a width or height of 1 or less; paint then skips everything except the
// caption.
QRect ChartPainter::plottingArea(QSize chartSize) const
{
    return QRect(m_look.LRim, m_look.TRim, chartSize.width() - m_look.LRim - m_look.RRim,
        chartSize.height() - m_look.TRim - m_look.BRim);
}

QPointF ChartPainter::mapToPixel(QRect area, double x, double y) const
{
    const ChartState::Range xRange { m_state.rangeLow(ChartPort::Axis::Scale1X),
        m_state.rangeHigh(ChartPort::Axis::Scale1X) };
    const ChartState::Range yRange { m_state.rangeLow(ChartPort::Axis::Scale1Y),
        m_state.rangeHigh(ChartPort::Axis::Scale1Y) };
    // Scales to width - 1 so that the high end of the range lands on the last pixel: with left 10,
    // width 201 and range 0..100, x = 50 maps to 110.
    const double px =
        area.left() + (x - xRange.low) / (xRange.high - xRange.low) * (area.width() - 1);
    // Measured up from the bottom, since pixel y grows downwards.
    const double py =
        area.bottom() - (y - yRange.low) / (yRange.high - yRange.low) * (area.height() - 1);
    return QPointF(px, py);
}

void ChartPainter::paint(QPainter &painter, QSize chartSize) const
{
    const QRect area = plottingArea(chartSize);
    // The painter's state is saved and later restored, so the caller's pen, font and hints are
    // left as they were.
    painter.save();
    // Antialiasing is off so that lines and ticks fall on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(QPoint(0, 0), chartSize), m_look.background);
    if (area.width() > 1 && area.height() > 1) {
        paintFrame(painter, area);
        paintItems(painter, area);
        paintHorizontalScale(painter, area);
        paintVerticalScale(painter, area);
    }
    paintCaption(painter, area);
    painter.restore();
}

QImage ChartPainter::render(QSize chartSize) const
{
    // Any pixels the image starts with are covered, because paint fills the whole chart first.
    QImage image(chartSize, QImage::Format_RGB32);
    QPainter painter(&image);
    paint(painter, chartSize);
    return image;
}

void ChartPainter::paintFrame(QPainter &painter, QRect area) const
{
    painter.fillRect(area, m_look.ChartColor);
    painter.setPen(QPen(m_look.ChartFrameColor, 0));
    painter.setBrush(Qt::NoBrush);
    // With a zero-width pen, Qt draws a QRect outline one pixel wider and taller than the rect, so
    // shrinking it by one keeps the frame inside the area.
    painter.drawRect(area.adjusted(0, 0, -1, -1));
}

void ChartPainter::paintItems(QPainter &painter, QRect area) const
{
    // Inside the frame: a count of 0, or a segment that leaves the time range, would otherwise be
    // drawn in its colour over the black frame line.
    const QRectF box(area.left() + 1, area.top() + 1, area.width() - 3, area.height() - 3);
    // Consecutive segments of one colour and width go to the painter in one call: a window holds
    // up to 999 of them and is drawn anew at every redraw.
    std::vector<QLine> lines;
    QPen pen;
    const auto flush = [&] {
        if (!lines.empty())
            painter.drawLines(lines.data(), int(lines.size()));
        lines.clear();
    };
    for (const ChartState::Item &item : m_state.items()) {
        // Only segment items on layer 1 are drawn; everything else is skipped.
        if (item.kind != ChartState::Item::Kind::Segment || item.layer != 1)
            continue;
        QPointF from = mapToPixel(area, item.x1, item.y1);
        QPointF to = mapToPixel(area, item.x2, item.y2);
        if (!clipToBox(from, to, box))
            continue;
        // A width of 0 gives Qt's one-pixel cosmetic pen. Equal pens share the pending batch, and
        // a different pen flushes it first.
        const QPen itemPen(colorOf(item.color), item.lineWidth <= 1 ? 0 : item.lineWidth);
        if (itemPen != pen) {
            flush();
            pen = itemPen;
            painter.setPen(pen);
        }
        const QPoint start = roundedPoint(from);
        const QPoint end = roundedPoint(to);
        if (start == end) {
            // The batch is flushed before the point is drawn so that earlier segments are still
            // painted before it.
            flush();
            painter.drawPoint(start); // both ends on one pixel: that pixel alone
        } else {
            lines.emplace_back(start, end);
        }
    }
    flush();
}

void ChartPainter::paintHorizontalScale(QPainter &painter, QRect area) const
{
    const ChartState::Range range { m_state.rangeLow(ChartPort::Axis::Scale1X),
        m_state.rangeHigh(ChartPort::Axis::Scale1X) };
    const QFontMetrics metrics(m_look.scaleFont);
    // The labels of the range's two ends at 0 decimals, plus 16 pixels, set the least horizontal
    // spacing between ticks.
    const double widest = std::max(metrics.horizontalAdvance(tickLabel(range.low, 0)),
        metrics.horizontalAdvance(tickLabel(range.high, 0)));
    const Ticks ticks = ticksFor(range, m_look.MinTicks, area.width(), widest + 16);

    painter.setPen(QPen(m_look.ColorScale, 0));
    painter.setFont(m_look.scaleFont);
    const int32_t base = area.bottom() + 1;
    for (double value : ticks.minor) {
        const int x = int(std::lround(mapToPixel(area, value, range.low).x()));
        // drawLine includes both end pixels, so a tick of length 3 runs from base to base + 2.
        painter.drawLine(x, base, x, base + kMinorTickLength - 1);
    }
    for (double value : ticks.major) {
        const int x = int(std::lround(mapToPixel(area, value, range.low).x()));
        painter.drawLine(x, base, x, base + kMajorTickLength - 1);
        const QString label = tickLabel(value, ticks.decimals);
        const int width = metrics.horizontalAdvance(label);
        // A box 2 * width + 1 wide centred on x keeps the label centred on its tick.
        painter.drawText(
            QRect(x - width, base + kMajorTickLength + kLabelGap, 2 * width + 1, metrics.height()),
            Qt::AlignHCenter | Qt::AlignTop, label);
    }
}

void ChartPainter::paintVerticalScale(QPainter &painter, QRect area) const
{
    const ChartState::Range range { m_state.rangeLow(ChartPort::Axis::Scale1Y),
        m_state.rangeHigh(ChartPort::Axis::Scale1Y) };
    const QFontMetrics metrics(m_look.scaleFont);
    const Ticks ticks = ticksFor(range, m_look.MinTicks, area.height(), metrics.height() + 6);

    painter.setPen(QPen(m_look.ColorScale, 0));
    painter.setFont(m_look.scaleFont);
    const int32_t base = area.left() - 1;
    const double xLow = m_state.rangeLow(ChartPort::Axis::Scale1X);
    for (double value : ticks.minor) {
        // The x passed in is unused; only the y of the value matters.
        const int y = int(std::lround(mapToPixel(area, xLow, value).y()));
        painter.drawLine(base - kMinorTickLength + 1, y, base, y);
    }
    for (double value : ticks.major) {
        const int y = int(std::lround(mapToPixel(area, xLow, value).y()));
        painter.drawLine(base - kMajorTickLength + 1, y, base, y);
        const int right = base - kMajorTickLength - kLabelGap;
        // A box two lines tall, centred on y, puts the label's middle level with its tick.
        painter.drawText(QRect(0, y - metrics.height(), right + 1, 2 * metrics.height()),
            Qt::AlignRight | Qt::AlignVCenter, tickLabel(value, ticks.decimals));
    }
}

void ChartPainter::paintCaption(QPainter &painter, QRect area) const
{
    if (m_look.Caption.isEmpty())
        return;
    const QFontMetrics metrics(m_look.captionFont);
    // area.left() + area.width() is the column just right of the area; the caption's right edge is
    // offset from it by CaptionPosX.
    const int right = area.left() + area.width() + m_look.CaptionPosX;
    const int top = area.top() + m_look.CaptionPosY;
    painter.setPen(QPen(m_look.ColorScale, 0));
    painter.setFont(m_look.captionFont);
    painter.drawText(
        QRect(0, top, right, metrics.height()), Qt::AlignRight | Qt::AlignTop, m_look.Caption);
}

ChartPainter::Ticks ChartPainter::ticksFor(
    ChartState::Range range, int32_t minTicks, double lengthPixels, double minSpacing)
{
    const double span = range.high - range.low;
    // An empty, reversed or infinite range cannot be divided into steps, so a fixed answer is
    // built from range.low alone.
    if (!(span > 0) || !std::isfinite(span))
        return { { range.low }, {}, 0 };

    // From steps that give about a thousand ticks upward: the first whose ticks are far enough
    // apart wins; failing that, the largest that still gives `minTicks`.
    struct Choice {
        double step = 0;
        int32_t mantissa = 1;
        int32_t exponent = 0;
    };
    std::optional<Choice> chosen;
    const auto tickCount = [&](double step) {
        // The 1e-9 tolerance keeps ends that are multiples of the step: 0.3 / 0.1 gives
        // 2.9999999999999996, whose floor would lose the tick at 0.3.
        const double first = std::ceil(range.low / step - 1e-9);
        const double last = std::floor(range.high / step + 1e-9);
        return last - first + 1;
    };
    // Starting three powers of ten below the span gives about a thousand ticks: a span of 100
    // starts at a step of 0.1. Seven exponents give 21 candidate steps.
    const int32_t firstExponent = int32_t(std::floor(std::log10(span))) - 3;
    bool settled = false;
    for (int32_t exponent = firstExponent; exponent <= firstExponent + 6 && !settled; ++exponent) {
        for (int32_t mantissa : { 1, 2, 5 }) {
            const double step = mantissa * std::pow(10.0, exponent);
            // The first step tried is always accepted, so chosen is set whenever the loop ends. A
            // later step that gives fewer than minTicks ticks stops the search and keeps the step
            // before it.
            if (chosen && tickCount(step) < minTicks) {
                settled = true;
                break;
            }
            chosen = Choice { step, mantissa, exponent };
            // Example with 400 pixels and a spacing of 30 on 0..100: steps 0.1 through 5 give
            // spacings 0.4 through 20. Step 10 gives 40, so it wins, producing majors 0, 10, ...,
            // 100 with 0 decimals.
            if (lengthPixels * step / span >= minSpacing) {
                settled = true;
                break;
            }
        }
    }

    Ticks ticks;
    const double step = chosen->step;
    // Negative exponents need that many decimals: a step of 0.05 (exponent -2) prints as 0.05.
    ticks.decimals = std::max(0, -chosen->exponent);
    const auto firstIndex = int64_t(std::ceil(range.low / step - 1e-9));
    const auto lastIndex = int64_t(std::floor(range.high / step + 1e-9));
    for (int64_t i = firstIndex; i <= lastIndex; ++i)
        ticks.major.push_back(double(i) * step);

    // A step of mantissa 2 splits into 4 minor parts (2 into 0.5s); mantissas 1 and 5 split into 5
    // parts (10 into 2s).
    const int32_t parts = chosen->mantissa == 2 ? 4 : 5;
    const double minorStep = step / parts;
    const auto firstMinor = int64_t(std::ceil(range.low / minorStep - 1e-9));
    const auto lastMinor = int64_t(std::floor(range.high / minorStep + 1e-9));
    for (int64_t i = firstMinor; i <= lastMinor; ++i) {
        // Indices that are multiples of parts coincide with major ticks and are left out; C++
        // gives a nonzero remainder for negative non-multiples too.
        if (i % parts != 0)
            ticks.minor.push_back(double(i) * minorStep);
    }
    return ticks;
}

QString ChartPainter::tickLabel(double value, int32_t decimals)
{
    // Fixed notation with the given number of decimals: 2.5 with 2 decimals prints as 2.50.
    return QString::number(value, 'f', decimals);
}
