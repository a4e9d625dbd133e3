/*
 * Keeps the measures of the latest consecutive steps in a vector that grows to kMaxSteps and then
 * serves as a ring; at() hides where the oldest lies.
 */
#include "MeasuresHistory.h"

#include <algorithm>

void MeasuresHistory::reset()
{
    m_rows.clear();
    m_oldest = 0;
    m_hasDropped = false;
}

void MeasuresHistory::add(const TrailMeasures &measures)
{
    // A step that does not follow the latest clears everything kept before it is added.
    if (!empty() && measures.step != latest().step + 1)
        reset();
    if (size() < kMaxSteps) {
        m_rows.push_back(measures);
        return;
    }
    // Once full, the newest overwrites the oldest, and the oldest moves one place on.
    m_rows[size_t(m_oldest)] = measures;
    m_oldest = (m_oldest + 1) % kMaxSteps;
    m_hasDropped = true;
}

double MeasuresHistory::recentMean(const std::string &name, int64_t steps) const
{
    const int64_t count = std::min(steps, size());
    if (count <= 0)
        return 0;
    double sum = 0;
    for (int64_t index = size() - count; index < size(); ++index)
        sum += measureValue(at(index), name).value_or(0);
    return sum / double(count);
}

std::string MeasuresHistory::csv() const
{
    // The region columns of an arena's rows, which a history of one world shares.
    std::vector<std::string> regionNames;
    if (size() > 0) {
        for (const RegionMeasures &region : at(0).regions)
            regionNames.push_back(region.name);
    }
    std::string text = measuresHeader(regionNames);
    text.reserve(size_t(size()) * 48 + text.size());
    for (int64_t index = 0; index < size(); ++index)
        text += measuresRow(at(index));
    return text;
}
