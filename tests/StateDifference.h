#pragma once

// Where two states that should be identical first part: an empty text when they agree, else the
// place and both values. A test that compares a whole grid or image then reports one readable
// line instead of thousands of values.
#include "RgbImage.h"
#include "World.h"

#include <sstream>
#include <string>

template <typename T>
std::string firstDifference(const DenseArray<T> &a, const DenseArray<T> &b, int32_t columns)
{
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            std::ostringstream out;
            out << "column " << i % size_t(columns) << " row " << i / size_t(columns) << ": "
                << int64_t(a[i]) << " vs " << int64_t(b[i]);
            return out.str();
        }
    }
    return {};
}

inline std::string firstPixelDifference(const RgbImage &a, const RgbImage &b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return "sizes differ";
    if (a == b)
        return {};
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                std::ostringstream out;
                out << "pixel " << x << "," << y << ": " << std::hex << a.pixel(x, y) << " vs "
                    << b.pixel(x, y);
                return out.str();
            }
        }
    }
    return {};
}

// Every field of two agents but the shares, which the fast paths fill only when they need them.
inline std::string agentDifference(const TAgent &a, const TAgent &b)
{
    std::ostringstream out;
    const auto compare = [&out](const char *name, int64_t x, int64_t y) {
        if (x != y)
            out << name << " " << x << " vs " << y << "; ";
    };
    compare("CellX", a.CellX, b.CellX);
    compare("CellY", a.CellY, b.CellY);
    compare("HomeX", a.HomeX, b.HomeX);
    compare("HomeY", a.HomeY, b.HomeY);
    compare("CenterX", a.CenterX, b.CenterX);
    compare("CenterY", a.CenterY, b.CenterY);
    compare("KnowsCenter", a.KnowsCenter, b.KnowsCenter);
    compare("Outbound", a.Outbound, b.Outbound);
    compare("PixelX", a.PixelX, b.PixelX);
    compare("PixelY", a.PixelY, b.PixelY);
    compare("Radius", a.Radius, b.Radius);
    compare("Heading", a.Heading, b.Heading);
    compare("StepX", a.StepX, b.StepX);
    compare("StepY", a.StepY, b.StepY);
    compare("ViewSum", a.ViewSum, b.ViewSum);
    compare("ViewCells.size", int64_t(a.ViewCells.size()), int64_t(b.ViewCells.size()));
    for (size_t i = 0; i < a.ViewCells.size() && i < b.ViewCells.size(); ++i) {
        if (a.ViewCells[i] != b.ViewCells[i])
            out << "ViewCells[" << i << "]; ";
    }
    return out.str();
}

inline std::string firstAgentDifference(const World &a, const World &b)
{
    if (a.Agents.size() != b.Agents.size())
        return "agent counts differ";
    for (size_t i = 0; i < a.Agents.size(); ++i) {
        const std::string difference = agentDifference(a.Agents[i], b.Agents[i]);
        if (!difference.empty())
            return "agent " + std::to_string(i) + ": " + difference;
    }
    return {};
}
