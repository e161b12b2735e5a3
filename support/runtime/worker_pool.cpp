#include "support/runtime/worker_pool.h"

#include <asio/post.hpp>

namespace kestrova::runtime {

WorkerPool::WorkerPool(std::size_t most) : m_most(most), m_guard(asio::make_work_guard(m_io)) {}

WorkerPool::~WorkerPool() {
    stop();
    join();
}

void WorkerPool::post(Task task) {
    {
        std::lock_guard lock(m_mutex);
        ++m_queued;
        grow_locked();
    }
    asio::post(m_io, [this, task = std::move(task)] {
        start_work(true);
        run_guarded(task);
        end_work();
    });
}

void WorkerPool::keep_one_ready() {
    std::lock_guard lock(m_mutex);
    grow_locked();
}

WorkerPool::Busy::Busy(WorkerPool& pool) : m_pool(pool) { m_pool.start_work(false); }

WorkerPool::Busy::~Busy() { m_pool.end_work(); }

void WorkerPool::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_io.stop();
}

void WorkerPool::join() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        threads.swap(m_threads);
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

std::size_t WorkerPool::running_threads() const {
    std::lock_guard lock(m_mutex);
    return m_threads.size();
}

void WorkerPool::start_work(bool queued) {
    std::lock_guard lock(m_mutex);
    if (queued) {
        --m_queued;
    }
    ++m_busy;
    grow_locked();
}

void WorkerPool::end_work() {
    std::lock_guard lock(m_mutex);
    --m_busy;
}

void WorkerPool::grow_locked() {
    while (!m_stopped && m_threads.size() < m_most && m_threads.size() < m_busy + m_queued + 1) {
        m_threads.emplace_back([this] { m_io.run(); });
    }
}

}  // namespace kestrova::runtime
