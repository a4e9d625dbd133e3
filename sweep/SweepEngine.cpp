#include "SweepEngine.h"

#include "RunRecord.h"

#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct Shared {
    std::mutex mutex;
    std::condition_variable started; // a worker may start another run
    std::condition_variable finished; // a run finished, or a worker ended
    size_t nextToStart = 0; // positions in `runs`
    size_t nextToRecord = 0;
    std::map<size_t, RunRecord> waiting; // finished, not yet recorded
    int32_t workersRunning = 0;
    bool isAbandoned = false; // the recorder failed: stop everything
    // The first position whose run could not write its files: no run after it starts, since the
    // sweep stops once the runs before it are recorded.
    size_t firstUnwritten = std::numeric_limits<size_t>::max();
};

} // namespace

Outcome SweepEngine::run(const Recorder &record, const Ticker &tick) const
{
    Shared shared;
    // In size_t: 4 * jobs would overflow an int32_t for the largest jobs.
    const size_t ahead = std::max<size_t>(16, 4 * size_t(std::max(jobs, 1)));
    const auto worker = [&] {
        std::unique_lock lock(shared.mutex);
        while (true) {
            const auto isOver = [&] {
                return shared.isAbandoned || isStopping || shared.nextToStart >= runs.size()
                    || shared.nextToStart > shared.firstUnwritten;
            };
            shared.started.wait(
                lock, [&] { return isOver() || shared.nextToStart < shared.nextToRecord + ahead; });
            if (isOver())
                break;
            const size_t position = shared.nextToStart++;
            lock.unlock();
            RunRecord finished = executeRun(experiment, runs[position], folder, isStopping);
            lock.lock();
            if (finished.status == RunRecord::Status::Unwritten)
                shared.firstUnwritten = std::min(shared.firstUnwritten, position);
            shared.waiting.emplace(position, std::move(finished));
            shared.finished.notify_one();
        }
        --shared.workersRunning;
        shared.finished.notify_one();
    };

    const auto workerCount = int32_t(std::min<size_t>(size_t(std::max(jobs, 1)), runs.size()));
    shared.workersRunning = workerCount;
    std::vector<std::thread> threads;
    // Reserved, so that only the start of a thread can fail below, never the vector's growth
    // with a started thread in hand.
    threads.reserve(size_t(workerCount));
    // The system may run out of threads or of address space for their stacks before jobs: the
    // sweep goes on with the workers it got, which take every run between them.
    std::string threadFailure;
    for (int32_t i = 0; i < workerCount; ++i) {
        try {
            threads.emplace_back(worker);
        } catch (const std::system_error &error) {
            threadFailure = error.what();
            break;
        }
    }

    Outcome outcome = Outcome::ok();
    std::unique_lock lock(shared.mutex);
    shared.workersRunning -= workerCount - int32_t(threads.size());
    if (threads.empty() && workerCount > 0)
        outcome = Outcome::failure("cannot start a thread to run the worlds: " + threadFailure);
    while (outcome.isOk() && shared.nextToRecord < runs.size()) {
        const auto next = shared.waiting.find(shared.nextToRecord);
        if (next == shared.waiting.end()) {
            if (shared.workersRunning == 0)
                break; // stopped: the rest never ran
            shared.finished.wait_for(lock, std::chrono::milliseconds(100));
            lock.unlock();
            if (tick)
                tick();
            lock.lock();
            continue;
        }
        RunRecord finished = std::move(next->second);
        shared.waiting.erase(next);
        if (finished.status == RunRecord::Status::Interrupted)
            break;
        if (finished.status == RunRecord::Status::Unwritten) {
            outcome = Outcome::failure("cannot record run " + std::to_string(finished.spec.index)
                + ": " + finished.message);
            break;
        }
        lock.unlock();
        outcome = record(finished);
        lock.lock();
        if (!outcome.isOk()) {
            shared.isAbandoned = true;
            break;
        }
        ++shared.nextToRecord;
        shared.started.notify_all();
    }
    // Whatever ended the loop, the workers start nothing more.
    shared.isAbandoned = true;
    shared.started.notify_all();
    lock.unlock();
    for (std::thread &thread : threads)
        thread.join();
    return outcome;
}
