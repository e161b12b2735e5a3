#include "src/core/throttle.h"

#include <utility>

namespace kestrova {

Throttle::Throttle(std::function<void()> work, std::chrono::steady_clock::duration interval)
    : m_work(std::move(work)), m_interval(interval) {}

Throttle::~Throttle() {
    flush();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void Throttle::request() {
    {
        std::lock_guard lock(m_mutex);
        m_pending = true;
        // Most runs never see a flood: the thread is made on the first request, not at start-up.
        if (!m_thread.joinable()) {
            m_thread = std::thread([this] { run(); });
        }
    }
    m_wake.notify_all();
}

void Throttle::flush() {
    std::unique_lock lock(m_mutex);
    while (m_pending || m_writing) {
        m_hurry = true;
        m_wake.notify_all();
        m_written.wait(lock);
    }
}

void Throttle::run() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_stopping || m_pending; });
        if (m_stopping) {
            return;
        }
        // Requests that come while this one waits for its turn are carried out with it.
        if (m_last_write) {
            m_wake.wait_until(lock, *m_last_write + m_interval, [this] { return m_stopping || m_hurry; });
        }
        m_pending = false;
        m_hurry = false;
        m_writing = true;
        lock.unlock();
        m_work();
        lock.lock();
        m_writing = false;
        m_last_write = std::chrono::steady_clock::now();
        m_written.notify_all();
    }
}

}  // namespace kestrova
