#pragma once

#include "Canvas.h"

#include <cstdint>

// The operations of the marked-cells chart that the step calls. Items are kept in data
// coordinates; a range change redraws at once, appending an item does not.
class ChartPort {
public:
    enum class Axis { Scale1X, Scale1Y, Scale2X, Scale2Y };

    virtual ~ChartPort() = default;
    virtual void clear() = 0;
    virtual void penMove(double x, double y) = 0;
    virtual void segment(double x1, double y1, double x2, double y2) = 0;
    // Layers 1 and 2 exist; any other number is ignored. Selecting redraws (auto-redraw is on).
    virtual void selectDataLayer(int32_t layer) = 0;
    virtual void setDataColor(Rgb color) = 0;
    virtual double rangeLow(Axis axis) const = 0;
    virtual double rangeHigh(Axis axis) const = 0;
    virtual void setRangeLow(Axis axis, double value) = 0;
    virtual void setRangeHigh(Axis axis, double value) = 0;
};
