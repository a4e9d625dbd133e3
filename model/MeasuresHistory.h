#pragma once

#include "TrailMeasures.h"

#include <cstdint>
#include <string>
#include <vector>

// The measures of consecutive steps, for the window to chart them and write them out. Past
// kMaxSteps only the latest are kept, the oldest giving way, so that a long run cannot fill the
// memory (a step's measures take some 80 bytes).
class MeasuresHistory {
public:
    static constexpr int64_t kMaxSteps = 500'000;

    void reset();
    // Adds the measures of the step after the last one kept; any other step starts afresh.
    void add(const TrailMeasures &measures);

    int64_t size() const { return int64_t(m_rows.size()); }
    bool empty() const { return m_rows.empty(); }
    bool hasDropped() const { return m_hasDropped; }
    // The index-th kept step's measures, oldest first.
    const TrailMeasures &at(int64_t index) const
    {
        return m_rows[size_t((m_oldest + index) % int64_t(m_rows.size()))];
    }
    const TrailMeasures &latest() const { return at(size() - 1); }
    // The mean of a measure over the latest `steps` steps kept (fewer at the start).
    double recentMean(const std::string &name, int64_t steps) const;
    // The measures file of the batch runner for the steps kept.
    std::string csv() const;

private:
    std::vector<TrailMeasures> m_rows; // a ring once full: m_oldest is where the oldest lies
    int64_t m_oldest = 0;
    bool m_hasDropped = false;
};
