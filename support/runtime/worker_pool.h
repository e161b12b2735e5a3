#pragma once

#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "support/runtime/task.h"

namespace kestrova::runtime {

// The threads for asynchronous commands, background tasks and timers, on one Asio
// io_context. Threads start as work arrives, up to `most`, always one more than the work
// in hand so that a timer or the next task never waits behind a busy one, and stay until
// the pool stops: bursts of commands find their threads ready.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t most);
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

    std::size_t running_threads() const;

private:
    void start_work(bool queued);
    void end_work();
    void grow_locked();

    const std::size_t m_most;
    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_guard;
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_threads;
    std::size_t m_queued = 0;  // posted, not yet started
    std::size_t m_busy = 0;    // running now
    bool m_stopped = false;
};

}  // namespace kestrova::runtime
