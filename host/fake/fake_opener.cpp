/*
 * Records URLs to open and paths to reveal, each in its own list read by copy, after first asking
 * the shared recorder, which can turn either operation into a failure.
 */
#include "host/fake/fake_opener.h"

namespace kestrova::host::fake {

Result<void> FakeOpener::open_url(std::string_view url) {
    // A failure from the recorder is returned at once, so the URL is not added to opened.
    if (auto failed = m_recorder->ask("open_url", url); !failed) {
        return failed;
    }
    std::lock_guard lock(m_mutex);
    m_opened.emplace_back(url);
    return {};
}

Result<void> FakeOpener::reveal_item(std::string_view path) {
    if (auto failed = m_recorder->ask("reveal_item", path); !failed) {
        return failed;
    }
    std::lock_guard lock(m_mutex);
    m_revealed.emplace_back(path);
    return {};
}

std::vector<std::string> FakeOpener::revealed() const {
    std::lock_guard lock(m_mutex);
    return m_revealed;
}

std::vector<std::string> FakeOpener::opened() const {
    std::lock_guard lock(m_mutex);
    return m_opened;
}

}  // namespace kestrova::host::fake
