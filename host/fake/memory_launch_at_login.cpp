/*
 * Keeps the launch-at-login flag in memory behind one mutex. Each service call takes the lock,
 * records itself and checks for an injected failure. A failing call returns that text and leaves
 * the flag as it was, so a test can see both the call and the unchanged state.
 */
#include "host/fake/memory_launch_at_login.h"

#include <utility>

namespace kestrova::host::fake {

// Called with m_mutex held. The call is recorded before the failure check, so failing calls show
// up in calls() too.
std::optional<std::string> MemoryLaunchAtLogin::failure_for(Operation operation) {
    m_calls.push_back(operation);
    const auto found = m_failures.find(operation);
    if (found == m_failures.end()) {
        return std::nullopt;
    }
    return found->second;
}

Result<bool> MemoryLaunchAtLogin::is_enabled() {
    std::lock_guard lock(m_mutex);
    if (auto error = failure_for(Operation::IsEnabled)) {
        return make_error(std::move(*error));
    }
    return m_enabled;
}

Result<void> MemoryLaunchAtLogin::enable() {
    std::lock_guard lock(m_mutex);
    if (auto error = failure_for(Operation::Enable)) {
        return make_error(std::move(*error));
    }
    m_enabled = true;
    return {};
}

Result<void> MemoryLaunchAtLogin::disable() {
    std::lock_guard lock(m_mutex);
    if (auto error = failure_for(Operation::Disable)) {
        return make_error(std::move(*error));
    }
    m_enabled = false;
    return {};
}

void MemoryLaunchAtLogin::fail(Operation operation, std::optional<std::string> error) {
    std::lock_guard lock(m_mutex);
    if (error) {
        m_failures[operation] = std::move(*error);
    } else {
        m_failures.erase(operation);
    }
}

// Not recorded in calls(), and injected failures do not affect it.
void MemoryLaunchAtLogin::set_enabled(bool enabled) {
    std::lock_guard lock(m_mutex);
    m_enabled = enabled;
}

bool MemoryLaunchAtLogin::enabled() const {
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

std::vector<MemoryLaunchAtLogin::Operation> MemoryLaunchAtLogin::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

}  // namespace kestrova::host::fake
