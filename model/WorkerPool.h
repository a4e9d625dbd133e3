#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// Threads that wait for work and run it together with the calling thread. A world keeps one for
// as long as it lives, so a step pays for handing work over, never for starting threads.
class WorkerPool {
public:
    // The calling thread plus `workers` threads of the pool.
    explicit WorkerPool(int32_t workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    int32_t threadCount() const { return int32_t(m_threads.size()) + 1; }

    // Runs job(context, part) for every part 0..threadCount() - 1 at once, part 0 on the calling
    // thread, and returns when all have finished. The parts must not touch the same memory.
    using Job = void (*)(void *context, int32_t part);
    void run(Job job, void *context);

private:
    void serve(int32_t part);

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_workArrived;
    std::condition_variable m_workDone;
    Job m_job = nullptr;
    void *m_context = nullptr;
    uint64_t m_round = 0; // raised for every run, so that each thread takes each job once
    int32_t m_unfinished = 0;
    bool m_stopping = false;
};
