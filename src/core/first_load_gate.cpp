/*
 * Queues work while closed and runs it directly otherwise; open clears the flag and takes the
 * queue in one locked step, then runs it in order.
 */
#include "src/core/first_load_gate.h"

#include <utility>

namespace kestrova {

void FirstLoadGate::close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
}

void FirstLoadGate::open() {
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(m_mutex);
        m_closed = false;
        // Taken here, so a repeated open never runs the same work twice.
        waiting = std::exchange(m_waiting, {});
    }
    // Outside the lock: work may ask for more work.
    for (auto& work : waiting) {
        work();
    }
}

void FirstLoadGate::after(std::function<void()> work) {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            m_waiting.push_back(std::move(work));
            return;
        }
    }
    work();
}

}  // namespace kestrova
