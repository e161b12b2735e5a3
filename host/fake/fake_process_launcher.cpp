/*
 * Starts no process: each program is appended to a list, and then the set failure text, if any,
 * becomes the returned error.
 */
#include "host/fake/fake_process_launcher.h"

#include <utility>

namespace kestrova::host::fake {

Result<void> FakeProcessLauncher::start_detached(const std::filesystem::path& program) {
    std::lock_guard lock(m_mutex);
    // The program is recorded before the check, so failed starts show in started.
    m_started.push_back(program);
    if (m_failure) return make_error(*m_failure);
    return {};
}

void FakeProcessLauncher::fail(std::optional<std::string> error) {
    std::lock_guard lock(m_mutex);
    m_failure = std::move(error);
}

std::vector<std::filesystem::path> FakeProcessLauncher::started() const {
    std::lock_guard lock(m_mutex);
    return m_started;
}

}  // namespace kestrova::host::fake
