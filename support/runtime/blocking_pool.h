#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "support/runtime/task.h"

namespace kestrova::runtime {

// Threads for calls that block (credential store, files). They are started only when a job
// would otherwise wait, up to `most`, and each one ends after sitting idle for
// `idle_timeout`: the pool is empty for most of a run.
class BlockingPool {
public:
    BlockingPool(std::size_t most, std::chrono::steady_clock::duration idle_timeout);
    // Stops the pool (see stop()).
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Any thread. After stop() the job is dropped without running.
    void post(Task job);

    // Drops the jobs that have not started, so that whoever waits on one wakes, then waits
    // for the jobs that are running to end and their threads with them.
    void stop();

    std::size_t running_threads() const;

private:
    void serve();

    const std::size_t m_most;
    const std::chrono::steady_clock::duration m_idle_timeout;
    mutable std::mutex m_mutex;
    std::condition_variable m_work;  // a job arrived, or the pool stops
    std::condition_variable m_gone;  // a thread ended
    std::deque<Task> m_jobs;
    std::size_t m_running = 0;  // threads started and not yet ended
    std::size_t m_idle = 0;     // of those, the ones waiting for a job
    bool m_stopped = false;
};

}  // namespace kestrova::runtime
