/*
 * Answers each claim with the InstanceClaim a test has set and keeps the claimant's command line;
 * second_start plays a later launch by calling the handler kept from a claim answered as First.
 */
#include "host/fake/fake_single_instance.h"

#include <utility>

namespace kestrova::host::fake {

InstanceClaim FakeSingleInstance::claim(const std::vector<std::string>& arguments, const std::string& working_folder,
                                        SecondStartHandler handler) {
    m_recorder->note("claim_single_instance " + working_folder);
    std::lock_guard lock(m_mutex);
    m_claimed = arguments;
    if (m_answer.role == InstanceClaim::Role::First) {
        // Only a First answer stores the handler, so a claim answered otherwise leaves any earlier
        // handler in place.
        m_handler = std::move(handler);
    }
    return m_answer;
}

void FakeSingleInstance::answer_claims_with(InstanceClaim claim) {
    std::lock_guard lock(m_mutex);
    m_answer = std::move(claim);
}

std::optional<std::vector<std::string>> FakeSingleInstance::claimed() const {
    std::lock_guard lock(m_mutex);
    return m_claimed;
}

bool FakeSingleInstance::second_start(SecondStart start) {
    SecondStartHandler handler;
    {
        std::lock_guard lock(m_mutex);
        // The handler is copied under the lock and called after the lock is released, so it may
        // call back into this service.
        handler = m_handler;
    }
    if (!handler) {
        return false;
    }
    handler(std::move(start));
    return true;
}

}  // namespace kestrova::host::fake
