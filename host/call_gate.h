#pragma once

// Calls that other threads make onto the main loop and wait for (Host::call). When the host
// goes away, the gate lets every caller still waiting go and turns later callers away at
// once, so no thread waits for a loop that will not run again, and none reaches into a host
// being destroyed.

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace kestrova::host {

// Thrown to a thread calling onto the main loop of a host that is going away.
class HostGone : public std::runtime_error {
public:
    HostGone() : std::runtime_error("the host is going away") {}
};

class CallGate {
public:
    // One call's meeting point between the caller and the main loop.
    class Waiter {
    public:
        // Main thread: runs `body` unless the caller was let go; what it throws goes to the
        // caller.
        template <typename Body>
        void settle(Body&& body) {
            {
                std::lock_guard lock(m_mutex);
                if (m_let_go) {
                    return;
                }
            }
            std::exception_ptr error;
            try {
                body();
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(m_mutex);
                m_settled = true;
                m_error = error;
            }
            m_done.notify_all();
        }

        // Caller: returns once the body ran, rethrowing what it threw; throws HostGone when the
        // host went away first.
        void wait();

    private:
        friend class CallGate;
        void let_go();

        std::mutex m_mutex;
        std::condition_variable m_done;
        bool m_settled = false;
        bool m_let_go = false;
        std::exception_ptr m_error;
    };

    // Any thread. A new waiter; HostGone once the gate is closed.
    std::shared_ptr<Waiter> enter();
    // Lets every waiting caller go and turns later ones away.
    void close();

private:
    std::mutex m_mutex;
    bool m_closed = false;
    std::vector<std::weak_ptr<Waiter>> m_waiters;
};

}  // namespace kestrova::host
