/*
 * Keeps one count per step in a vector that grows until kMaxSteps and then works as a ring, with
 * each new count overwriting the oldest slot.
 */
#include "CountHistory.h"

void CountHistory::reset(int64_t firstStep)
{
    m_counts.clear();
    m_oldest = 0;
    m_firstStep = firstStep;
    m_hasDropped = false;
}

void CountHistory::add(int32_t count)
{
    if (size() < kMaxSteps) {
        m_counts.push_back(count);
        return;
    }
    // Once full, the newest count takes the oldest slot, and m_oldest and m_firstStep both move on
    // by one, so at(0) stays the oldest count kept.
    m_counts[size_t(m_oldest)] = count;
    m_oldest = (m_oldest + 1) % kMaxSteps;
    ++m_firstStep;
    m_hasDropped = true;
}

std::vector<int32_t> CountHistory::inOrder() const
{
    std::vector<int32_t> counts;
    counts.reserve(m_counts.size());
    for (int64_t index = 0; index < size(); ++index)
        counts.push_back(at(index));
    return counts;
}

void CountHistory::restore(int64_t firstStep, bool hasDropped, std::vector<int32_t> counts)
{
    m_counts = std::move(counts);
    // The counts come oldest first, as inOrder gives them, so the ring starts at 0.
    m_oldest = 0;
    m_firstStep = firstStep;
    m_hasDropped = hasDropped;
}
