// The batch runner's stop condition as its command line gives it.
#include "BatchOptions.h"
#include "TrailMeasures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BatchStop, ABadConditionIsRefusedWithItsPlace)
{
    // The misspelt measure starts at character 23, counted from 1. The expected message then lists
    // every name from measureNames, in that order, joined by a comma and a space.
    const Result<BatchOptions> parsed =
        parseBatchOptions({ "--stop-when", "sites_joined >= 2 and trail_celss > 5" });
    ASSERT_FALSE(parsed.isOk());
    EXPECT_EQ(
        parsed.message(),
        "--stop-when: at character 23: unknown measure 'trail_celss'; the measures are " + [] {
            std::string list;
            for (const std::string &name : measureNames())
                list += (list.empty() ? "" : ", ") + name;
            return list;
        }());
}

} // namespace
