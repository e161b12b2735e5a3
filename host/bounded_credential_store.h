#pragma once

// A credential store whose every call ends within a time limit. A store that takes calls and
// never answers (one waiting on an unlock prompt nobody sees) would otherwise hold its caller,
// the main thread among them, for as long as the system's own call time-outs allow, once per
// call a command makes. Each call runs once on a thread of its own; a caller that has waited
// the limit gets an Unavailable error and goes on, and the late call is left to finish by
// itself. Until it has, later calls fail at once rather than pile up behind it.

#include <chrono>
#include <memory>

#include "host/credential_store.h"

namespace kestrova::host {

// How long a caller waits for the credential store.
inline constexpr std::chrono::milliseconds CREDENTIAL_CALL_LIMIT{3000};

// "the credential store did not answer within 3 seconds"
std::string credential_store_timed_out_message(std::chrono::milliseconds limit);
// "the credential store has not answered an earlier call yet"
std::string credential_store_busy_message();

// Thread-safe: every call may come from any thread.
class BoundedCredentialStore final : public CredentialStore {
public:
    BoundedCredentialStore(std::shared_ptr<CredentialStore> inner,
                           std::chrono::milliseconds limit = CREDENTIAL_CALL_LIMIT);
    ~BoundedCredentialStore() override;

    Result<StoredSecret, CredentialError> get(std::string_view service, std::string_view account) override;
    Result<void, CredentialError> set(std::string_view service, std::string_view account, std::string_view secret,
                                      std::string_view origin) override;
    Result<void, CredentialError> remove(std::string_view service, std::string_view account) override;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::chrono::milliseconds m_limit;
};

}  // namespace kestrova::host
