#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "support/runtime/task.h"

namespace kestrova::runtime {

// The threads for asynchronous commands, background tasks and timers, on one Asio
// io_context. Threads start as work arrives, up to `most`, always one more than the work
// in hand so that a timer or the next task never waits behind a busy one. Once the pool has
// had no work in hand for `idle_timeout`, the threads beyond that one end: a burst of
// commands finds its threads ready, a pool at rest holds one.
class WorkerPool {
public:
    WorkerPool(std::size_t most, std::chrono::steady_clock::duration idle_timeout);
    // Stops and joins (see stop() and join()).
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    asio::io_context::executor_type executor() { return m_io.get_executor(); }

    // Any thread. Tasks posted after stop() never run.
    void post(Task task);

    // Makes sure a thread waits for timers and tasks (a timer was armed).
    void keep_one_ready();

    // Counts a handler that does not come through post() (a timer's tick) as work in hand
    // while it runs.
    class Busy {
    public:
        explicit Busy(WorkerPool& pool);
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        WorkerPool& m_pool;
    };

    // Any thread: no handler starts after it returns (one that is running finishes).
    void stop();
    // Waits for every thread to end; never from a pool thread.
    void join();

    // The threads that serve the pool, not counting those on their way out.
    std::size_t running_threads() const;

private:
    void serve();
    void start_work(bool queued);
    void end_work();
    void grow_locked();
    void trim(const asio::error_code& error);
    void reap_locked();

    const std::size_t m_most;
    const std::chrono::steady_clock::duration m_idle_timeout;
    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_guard;
    mutable std::mutex m_mutex;          // also guards m_trim, which is not safe to share
    asio::steady_timer m_trim;           // armed while the pool is idle with more than one thread
    std::vector<std::thread> m_threads;  // serving, or told to end and not yet gone
    std::vector<std::thread> m_retired;  // ended or ending; joined at the next chance
    std::size_t m_retiring = 0;          // threads told to end that have not taken it up
    std::size_t m_queued = 0;            // posted, not yet started
    std::size_t m_busy = 0;              // running now
    bool m_stopped = false;
};

}  // namespace kestrova::runtime
