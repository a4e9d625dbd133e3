#pragma once

#include "ChartPort.h"

#include <array>
#include <functional>
#include <vector>

// The marked-cells chart without a screen: its items in data coordinates, its four scales and
// its settings. A widget paints it; the batch runner keeps it without painting.
class ChartState : public ChartPort {
public:
    struct Item {
        enum class Kind { PenMove, Segment } kind = Kind::Segment;
        double x1 = 0;
        double y1 = 0;
        double x2 = 0;
        double y2 = 0;
        Rgb color;
        int32_t layer = 1;
        int32_t lineWidth = 1;
    };
    struct Range {
        double low = 0;
        double high = 1;
    };

    // One window of the chart is at most a pen move and 999 segments; reserve them at once.
    static constexpr size_t kAllocSize = 1000;
    static constexpr double kMinRange = 1e-10;

    ChartState();

    void clear() override;
    void penMove(double x, double y) override;
    void segment(double x1, double y1, double x2, double y2) override;
    void selectDataLayer(int32_t layer) override;
    void setDataColor(Rgb color) override { m_dataColor = color; }
    double rangeLow(Axis axis) const override { return m_ranges[size_t(axis)].low; }
    double rangeHigh(Axis axis) const override { return m_ranges[size_t(axis)].high; }
    void setRangeLow(Axis axis, double value) override;
    void setRangeHigh(Axis axis, double value) override;

    // What the chart shows, as a saved world keeps it.
    struct Contents {
        std::vector<Item> items;
        std::array<Range, 4> ranges {};
        int32_t dataLayer = 1;
        Rgb dataColor {};
    };
    Contents contents() const { return { m_items, m_ranges, m_dataLayer, m_dataColor }; }
    // Shows saved contents and asks to be redrawn.
    void restore(Contents contents);

    const std::vector<Item> &items() const { return m_items; }
    int32_t dataLayer() const { return m_dataLayer; }
    Rgb dataColor() const { return m_dataColor; }
    // How often the chart asked to be redrawn; a widget repaints on each request.
    int64_t redrawCount() const { return m_redrawCount; }
    void setRedrawHandler(std::function<void()> handler) { m_redrawHandler = std::move(handler); }

private:
    void redraw();

    std::vector<Item> m_items;
    std::array<Range, 4> m_ranges {};
    int32_t m_dataLayer = 1;
    Rgb m_dataColor {};
    int64_t m_redrawCount = 0;
    std::function<void()> m_redrawHandler;
};
