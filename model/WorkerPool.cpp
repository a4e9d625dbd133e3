/*
 * Runs one job across the pool's threads and the caller together. run stores the job and context
 * under the mutex, raises the round and wakes the workers, runs part 0 itself, then waits until
 * every worker has counted itself off m_unfinished; serve sleeps until a new round or stopping.
 */
#include "WorkerPool.h"

WorkerPool::WorkerPool(int32_t workers)
{
    // Parts start at 1, as part 0 is the caller's.
    for (int32_t part = 1; part <= workers; ++part)
        m_threads.emplace_back([this, part] { serve(part); });
}

WorkerPool::~WorkerPool()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_workArrived.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void WorkerPool::run(Job job, void *context)
{
    if (m_threads.empty()) {
        job(context, 0);
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_job = job;
        m_context = context;
        m_unfinished = int32_t(m_threads.size());
        ++m_round;
    }
    m_workArrived.notify_all();
    job(context, 0);
    std::unique_lock lock(m_mutex);
    m_workDone.wait(lock, [this] { return m_unfinished == 0; });
}

void WorkerPool::serve(int32_t part)
{
    uint64_t roundsDone = 0;
    std::unique_lock lock(m_mutex);
    while (true) {
        // Comparing rounds makes each worker take each job exactly once, even across spurious
        // wakeups.
        m_workArrived.wait(lock, [&] { return m_stopping || m_round != roundsDone; });
        if (m_stopping)
            return;
        roundsDone = m_round;
        const Job job = m_job;
        void *const context = m_context;
        // Unlocked, so the parts run at once.
        lock.unlock();
        job(context, part);
        lock.lock();
        if (--m_unfinished == 0)
            m_workDone.notify_one();
    }
}
