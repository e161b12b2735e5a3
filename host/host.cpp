/*
 * Turns view URLs into full URLs, runs the main loop's teardown steps, prints start-up failures
 * and tells the shell's own event names apart.
 */
#include "host/host.h"

#include <cstdio>
#include <utility>

namespace kestrova::host {

std::string ViewUrl::resolved() const {
    if (kind == Kind::External) {
        return value;
    }
    // For a local value, "index.html" gives LOCAL_ORIGIN + "/index.html", "/a" gives LOCAL_ORIGIN
    // + "/a", and "" gives LOCAL_ORIGIN + "/".
    std::string url(LOCAL_ORIGIN);
    if (value.empty() || value.front() != '/') {
        url += '/';
    }
    url += value;
    return url;
}

void MainLoop::on_teardown(std::function<void()> stop) {
    std::lock_guard lock(m_teardown_mutex);
    m_teardown_steps.push_back(std::move(stop));
}

void MainLoop::teardown() {
    std::vector<std::function<void()>> steps;
    {
        std::lock_guard lock(m_teardown_mutex);
        // Only the first call proceeds. The steps are taken out under the lock and run after it is
        // released.
        if (std::exchange(m_torn_down, true)) {
            return;
        }
        steps.swap(m_teardown_steps);
    }
    // Waiting callers are let go before any step runs. The steps then run newest first.
    m_calls.close();
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        (*step)();
    }
}

void report_setup_failure(std::string_view error) {
    std::fprintf(stderr, "Failed to setup app: %.*s\n", static_cast<int>(error.size()), error.data());
}

bool is_shell_event_name(std::string_view event) {
    for (std::string_view prefix : SHELL_EVENT_PREFIXES) {
        // A prefix match: any name that starts with one of the prefixes counts.
        if (event.substr(0, prefix.size()) == prefix) {
            return true;
        }
    }
    return event == NAVIGATE_EVENT;
}

}  // namespace kestrova::host
