#pragma once

// What the in-memory backend and its services share: the journal of everything asked of
// them, and failures a test injects by operation name. Any thread.

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace kestrova::host::fake {

class Recorder {
public:
    void note(std::string entry) {
        std::lock_guard lock(m_mutex);
        m_journal.push_back(std::move(entry));
    }
    // The injected failure of `operation`, if any.
    Result<void> check(std::string_view operation) const {
        std::lock_guard lock(m_mutex);
        if (auto it = m_failures.find(operation); it != m_failures.end()) {
            return make_error(it->second);
        }
        return {};
    }
    // Notes "<operation> <subject>", then checks the operation.
    Result<void> ask(std::string_view operation, std::string_view subject) {
        note(std::string(operation) + " " + std::string(subject));
        return check(operation);
    }
    void fail(std::string operation, std::string error) {
        std::lock_guard lock(m_mutex);
        m_failures[std::move(operation)] = std::move(error);
    }
    void clear_failures() {
        std::lock_guard lock(m_mutex);
        m_failures.clear();
    }
    std::vector<std::string> journal() const {
        std::lock_guard lock(m_mutex);
        return m_journal;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string, std::less<>> m_failures;
    std::vector<std::string> m_journal;
};

}  // namespace kestrova::host::fake
