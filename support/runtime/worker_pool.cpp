#include "support/runtime/worker_pool.h"

#include <algorithm>

#include <asio/post.hpp>

namespace kestrova::runtime {

WorkerPool::WorkerPool(std::size_t most, std::chrono::steady_clock::duration idle_timeout)
    : m_most(most), m_idle_timeout(idle_timeout), m_guard(asio::make_work_guard(m_io)), m_trim(m_io) {}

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
        std::move(m_retired.begin(), m_retired.end(), std::back_inserter(threads));
        m_retired.clear();
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

std::size_t WorkerPool::running_threads() const {
    std::lock_guard lock(m_mutex);
    return m_threads.size() - m_retiring;
}

void WorkerPool::serve() {
    while (m_io.run_one() > 0) {
        std::lock_guard lock(m_mutex);
        if (m_retiring == 0) {
            continue;
        }
        --m_retiring;
        // Handed over to be joined by whoever comes next; this thread touches nothing after.
        const auto self = std::find_if(m_threads.begin(), m_threads.end(), [](const std::thread& thread) {
            return thread.get_id() == std::this_thread::get_id();
        });
        if (self != m_threads.end()) {
            m_retired.push_back(std::move(*self));
            m_threads.erase(self);
        }
        return;
    }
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
    if (m_busy == 0 && m_queued == 0 && !m_stopped && m_threads.size() - m_retiring > 1) {
        // Re-arming drops the wait of an earlier idle spell.
        m_trim.expires_after(m_idle_timeout);
        m_trim.async_wait([this](const asio::error_code& error) { trim(error); });
    }
}

void WorkerPool::trim(const asio::error_code& error) {
    if (error) {
        return;
    }
    std::lock_guard lock(m_mutex);
    reap_locked();
    if (m_busy > 0 || m_queued > 0 || m_stopped || m_trim.expiry() > asio::steady_timer::clock_type::now()) {
        return;  // work came meanwhile, or a later idle spell has its own wait
    }
    const std::size_t serving = m_threads.size() - m_retiring;
    if (serving <= 1) {
        return;
    }
    // One stays, for the timers. This handler's thread takes up one of the others when it
    // returns; each of the rest is woken by a handler that does nothing.
    const std::size_t surplus = serving - 1;
    m_retiring += surplus;
    for (std::size_t i = 1; i < surplus; ++i) {
        asio::post(m_io, [] {});
    }
}

void WorkerPool::reap_locked() {
    // A retired thread has let go of the lock for good, so joining it here never waits on us.
    for (auto& thread : m_retired) {
        thread.join();
    }
    m_retired.clear();
}

void WorkerPool::grow_locked() {
    reap_locked();
    const std::size_t wanted = std::min(m_most, m_busy + m_queued + 1);
    // A thread told to end and still here is kept rather than a new one started.
    while (m_retiring > 0 && m_threads.size() - m_retiring < wanted) {
        --m_retiring;
    }
    while (!m_stopped && m_threads.size() < wanted) {
        m_threads.emplace_back([this] { serve(); });
    }
}

}  // namespace kestrova::runtime
