/*
 * Checks that CountHistory, after kMaxSteps + 3 counts, holds only the newest kMaxSteps in order,
 * with its first step moved to 3 and hasDropped set. A second history restored from its first
 * step, flag and ordered counts then continues like the original.
 */
#include "CountHistory.h"

#include <gtest/gtest.h>

namespace {

TEST(CountHistory, KeepsTheLatestTenMillionStepsInOrder)
{
    CountHistory history;
    history.reset(0);
    const int64_t extra = 3;
    for (int64_t step = 0; step < CountHistory::kMaxSteps + extra; ++step)
        history.add(int32_t(step % 1000003));
    EXPECT_EQ(history.size(), CountHistory::kMaxSteps);
    EXPECT_EQ(history.firstStep(), extra);
    EXPECT_TRUE(history.hasDropped());
    EXPECT_EQ(history.at(0), extra);
    const int64_t last = CountHistory::kMaxSteps + extra - 1;
    EXPECT_EQ(history.at(history.size() - 1), int32_t(last % 1000003));

    // Restored from the order it gives, it goes on as it would have.
    CountHistory restored;
    restored.restore(history.firstStep(), history.hasDropped(), history.inOrder());
    history.add(7);
    restored.add(7);
    EXPECT_EQ(restored.firstStep(), history.firstStep());
    EXPECT_EQ(restored.inOrder(), history.inOrder());
}

} // namespace
