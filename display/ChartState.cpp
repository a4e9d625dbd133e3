/*
 * Keeps the chart's items, ranges, data layer and colour in memory. Restoring, choosing a layer
 * and setting a range end each raise the redraw count and call the handler; adding or clearing
 * items and setting the colour do not.
 */
#include "ChartState.h"

ChartState::ChartState()
{
    m_items.reserve(kAllocSize);
}

void ChartState::redraw()
{
    ++m_redrawCount;
    if (m_redrawHandler)
        m_redrawHandler();
}

void ChartState::restore(Contents contents)
{
    m_items = std::move(contents.items);
    // The moved-in vector may have less room, so a window's worth of items is reserved again.
    m_items.reserve(kAllocSize);
    m_ranges = contents.ranges;
    m_dataLayer = contents.dataLayer;
    m_dataColor = contents.dataColor;
    redraw();
}

void ChartState::clear()
{
    m_items.clear();
}

void ChartState::penMove(double x, double y)
{
    m_items.push_back({ Item::Kind::PenMove, x, y, x, y, m_dataColor, m_dataLayer, 1 });
}

void ChartState::segment(double x1, double y1, double x2, double y2)
{
    m_items.push_back({ Item::Kind::Segment, x1, y1, x2, y2, m_dataColor, m_dataLayer, 1 });
}

void ChartState::selectDataLayer(int32_t layer)
{
    // Only layers 1 and 2 exist; any other value is ignored, with no redraw.
    if (layer < 1 || layer > 2)
        return;
    m_dataLayer = layer;
    redraw();
}

void ChartState::setRangeLow(Axis axis, double value)
{
    Range &range = m_ranges[size_t(axis)];
    range.low = value;
    // Keeps high at least kMinRange above low: low 5 with high 5 moves high to 5 + 1e-10.
    if (range.high - value < kMinRange)
        range.high = value + kMinRange;
    redraw();
}

void ChartState::setRangeHigh(Axis axis, double value)
{
    Range &range = m_ranges[size_t(axis)];
    range.high = value;
    if (value - range.low < kMinRange)
        range.low = value - kMinRange;
    redraw();
}
