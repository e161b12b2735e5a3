#include "support/runtime/blocking_pool.h"

#include <system_error>
#include <thread>
#include <utility>

namespace kestrova::runtime {

BlockingPool::BlockingPool(std::size_t most, std::chrono::steady_clock::duration idle_timeout)
    : m_most(most), m_idle_timeout(idle_timeout) {}

BlockingPool::~BlockingPool() { stop(); }

void BlockingPool::post(Task job) {
    std::unique_lock lock(m_mutex);
    if (m_stopped) {
        // Dropped after the lock, as its captures may close a channel someone waits on.
        lock.unlock();
        return;
    }
    m_jobs.push_back(std::move(job));
    if (m_jobs.size() > m_idle && m_running < m_most) {
        ++m_running;
        try {
            // Detached: a thread that retires on its own is never joined; stop() waits for
            // the count of running threads instead.
            std::thread([this] { serve(); }).detach();
            return;
        } catch (const std::system_error&) {
            // No thread to be had: the job waits for one that is running, if any.
            --m_running;
        }
        m_work.notify_one();
    } else {
        m_work.notify_one();
    }
}

void BlockingPool::stop() {
    std::deque<Task> dropped;
    std::unique_lock lock(m_mutex);
    m_stopped = true;
    dropped.swap(m_jobs);
    m_work.notify_all();
    lock.unlock();
    dropped.clear();
    lock.lock();
    m_gone.wait(lock, [this] { return m_running == 0; });
}

std::size_t BlockingPool::running_threads() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

void BlockingPool::serve() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_stopped) {
            break;
        }
        if (!m_jobs.empty()) {
            Task job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            run_guarded(job);
            job = nullptr;  // its captures go before the lock is taken again
            lock.lock();
            continue;
        }
        ++m_idle;
        const bool woken = m_work.wait_for(lock, m_idle_timeout, [this] { return m_stopped || !m_jobs.empty(); });
        --m_idle;
        if (!woken) {
            break;
        }
    }
    --m_running;
    m_gone.notify_all();
}

}  // namespace kestrova::runtime
