#pragma once

// An in-memory credential store for tests: same size limit as the real one, a record of
// the calls made, and a switch per operation that makes it fail with a chosen error.

#include "host/credential_store.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kestrova::host::fake {

class MemoryCredentialStore final : public CredentialStore {
public:
    enum class Operation { Get, Set, Remove };

    Result<StoredSecret, CredentialError> get(std::string_view service, std::string_view account) override;
    Result<void, CredentialError> set(std::string_view service, std::string_view account, std::string_view secret,
                                      std::string_view origin) override;
    Result<void, CredentialError> remove(std::string_view service, std::string_view account) override;

    // Until cleared with nullopt, every call of the operation fails with this error and
    // leaves the stored secrets alone.
    void fail(Operation operation, std::optional<CredentialError> error);
    // Every call of every operation fails, as when no store can be reached.
    void fail_all(std::optional<CredentialError> error);
    // Runs `hook` at the start of every call, outside the store's lock, so that a test can make
    // something happen at that moment; an empty function removes it.
    void before_each(std::function<void(Operation)> hook);

    std::optional<std::string> secret(std::string_view service, std::string_view account) const;
    // The origin stored with the secret (empty: none), nothing when no secret is stored.
    std::optional<std::string> origin(std::string_view service, std::string_view account) const;
    std::vector<Operation> calls() const;
    void clear_calls();

private:
    std::optional<CredentialError> failure_for(Operation operation);
    void run_hook(Operation operation);

    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, StoredSecret> m_secrets;
    std::map<Operation, CredentialError> m_failures;
    std::vector<Operation> m_calls;
    std::function<void(Operation)> m_hook;
};

}  // namespace kestrova::host::fake
