/*
 * Keeps every notification in a list that a test reads by copy; a failure text set with fail makes
 * each notify return that error.
 */
#include "host/fake/fake_notifier.h"

namespace kestrova::host::fake {

Result<void> FakeNotifier::notify(std::string_view title, std::string_view body) {
    std::lock_guard lock(m_mutex);
    // The notification is recorded before the failure check, so failed notifications appear in
    // posted too.
    m_posted.push_back({std::string(title), std::string(body)});
    if (m_failure) {
        return make_error(*m_failure);
    }
    return {};
}

void FakeNotifier::fail(std::optional<std::string> error) {
    std::lock_guard lock(m_mutex);
    m_failure = std::move(error);
}

std::vector<PostedNotification> FakeNotifier::posted() const {
    std::lock_guard lock(m_mutex);
    return m_posted;
}

}  // namespace kestrova::host::fake
