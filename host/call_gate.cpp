/*
 * Holds the gate's registry of waiters and its shutdown: enter() records each new waiter as a weak
 * pointer, close() marks the gate closed and lets go every waiter still alive, and wait() returns
 * the body's outcome or throws HostGone.
 */
#include "host/call_gate.h"

#include <algorithm>

namespace kestrova::host {

void CallGate::Waiter::wait() {
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_settled || m_let_go; });
    // let_go does nothing once a call is settled, so a settled call always reports its own
    // outcome, even when the gate closed meanwhile.
    if (!m_settled) {
        throw HostGone();
    }
    if (m_error) {
        std::rethrow_exception(m_error);
    }
}

void CallGate::Waiter::let_go() {
    {
        std::lock_guard lock(m_mutex);
        if (m_settled) {
            return;
        }
        m_let_go = true;
    }
    m_done.notify_all();
}

std::shared_ptr<CallGate::Waiter> CallGate::enter() {
    auto waiter = std::make_shared<Waiter>();
    std::lock_guard lock(m_mutex);
    if (m_closed) {
        throw HostGone();
    }
    // Expired entries are dropped on each enter, so finished calls do not pile up in the list.
    std::erase_if(m_waiters, [](const auto& weak) { return weak.expired(); });
    m_waiters.push_back(waiter);
    return waiter;
}

void CallGate::close() {
    std::vector<std::weak_ptr<Waiter>> waiters;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        // The list is taken out under the gate's mutex and the waiters are let go after it is
        // released, each under its own mutex.
        waiters.swap(m_waiters);
    }
    for (const auto& weak : waiters) {
        if (auto waiter = weak.lock()) {
            waiter->let_go();
        }
    }
}

}  // namespace kestrova::host
