#include "host/ipc.h"

#include <atomic>

namespace kestrova::host {

// Shared by every copy of one Responder. The atomic exchange on done lets exactly one resolve or
// reject settle the call, across threads.
struct Responder::Shared {
    Settle settle;
    std::atomic<bool> done{false};
};

Responder::Responder(Settle settle) : m_shared(std::make_shared<Shared>()) { m_shared->settle = std::move(settle); }

void Responder::resolve(std::string result_json) const {
    // A default-constructed Responder has no shared state and ignores every call.
    if (!m_shared || m_shared->done.exchange(true)) {
        return;
    }
    if (result_json.empty()) {
        result_json = "null";
    }
    m_shared->settle(InvokeOutcome(std::move(result_json)));
}

void Responder::reject(std::string error_text) const {
    if (!m_shared || m_shared->done.exchange(true)) {
        return;
    }
    m_shared->settle(InvokeOutcome(make_error(std::move(error_text))));
}

bool Responder::settled() const { return m_shared && m_shared->done.load(); }

}  // namespace kestrova::host
