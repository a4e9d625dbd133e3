#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The marked-cell count of every step since a world was set up, for the chart's data to be taken
// out of the window. Four bytes a step; past kMaxSteps only the latest kMaxSteps counts are kept,
// the oldest giving way, so that a run of days cannot fill the memory.
class CountHistory {
public:
    static constexpr int64_t kMaxSteps = 10'000'000;

    // Forgets every count; the next one added is that of step firstStep.
    void reset(int64_t firstStep = 0);
    void add(int32_t count);

    // The step of the oldest count kept, and how many are kept.
    int64_t firstStep() const { return m_firstStep; }
    int64_t size() const { return int64_t(m_counts.size()); }
    // Whether counts of earlier steps than firstStep() were dropped to keep within kMaxSteps.
    bool hasDropped() const { return m_hasDropped; }
    // The count of step firstStep() + index.
    int32_t at(int64_t index) const
    {
        return m_counts[size_t((m_oldest + index) % int64_t(m_counts.size()))];
    }
    // The counts kept, oldest first, and their restoration.
    std::vector<int32_t> inOrder() const;
    void restore(int64_t firstStep, bool hasDropped, std::vector<int32_t> counts);

private:
    std::vector<int32_t> m_counts; // a ring once full: m_oldest is where the oldest count lies
    int64_t m_oldest = 0;
    int64_t m_firstStep = 0;
    bool m_hasDropped = false;
};
