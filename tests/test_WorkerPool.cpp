#include "WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// What one run of the pool did, part by part.
struct PartRecord {
    std::vector<std::atomic<int32_t>> runs;
    std::vector<std::thread::id> threads;
    explicit PartRecord(int32_t parts)
        : runs(size_t(parts))
        , threads(size_t(parts))
    {
    }
    static void job(void *context, int32_t part)
    {
        auto *record = static_cast<PartRecord *>(context);
        record->runs[size_t(part)].fetch_add(1);
        record->threads[size_t(part)] = std::this_thread::get_id();
    }
};

class WorkerPoolRuns : public testing::TestWithParam<int32_t> { };

TEST_P(WorkerPoolRuns, EveryPartOnceBeforeRunReturnsAndPart0OnTheCaller)
{
    // The grid passes give each part a band of rows: a band run twice or not at all, or still
    // running when run returns, would corrupt the marks. Many runs give a lost wake-up its chance.
    const int32_t workers = GetParam();
    WorkerPool pool(workers);
    ASSERT_EQ(pool.threadCount(), workers + 1);
    for (int32_t round = 0; round < 500; ++round) {
        PartRecord record(pool.threadCount());
        pool.run(&PartRecord::job, &record);
        for (int32_t part = 0; part < pool.threadCount(); ++part)
            ASSERT_EQ(record.runs[size_t(part)].load(), 1) << "round " << round << " part " << part;
        ASSERT_EQ(record.threads[0], std::this_thread::get_id()) << "round " << round;
        for (int32_t part = 1; part < pool.threadCount(); ++part)
            ASSERT_NE(record.threads[size_t(part)], std::this_thread::get_id()) << "part " << part;
    }
}
INSTANTIATE_TEST_SUITE_P(Workers, WorkerPoolRuns, testing::Values(0, 1, 3),
    [](const testing::TestParamInfo<int32_t> &row) {
        return std::to_string(row.param) + "_workers";
    });

} // namespace
