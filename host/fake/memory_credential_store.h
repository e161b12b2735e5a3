#pragma once

// An in-memory credential store for tests: same size limit as the real one, a record of
// the calls made, and a switch per operation that makes it fail with a chosen error.

#include "host/credential_store.h"

#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kestrova::host::fake {

class MemoryCredentialStore final : public CredentialStore {
public:
    enum class Operation { Get, Set, Remove };

    std::variant<std::string, CredentialError> get(std::string_view service,
                                                   std::string_view account) override;
    std::variant<std::monostate, CredentialError> set(std::string_view service, std::string_view account,
                                                      std::string_view secret) override;
    std::variant<std::monostate, CredentialError> remove(std::string_view service,
                                                         std::string_view account) override;

    // Until cleared with nullopt, every call of the operation fails with this error and
    // leaves the stored secrets alone.
    void fail(Operation operation, std::optional<CredentialError> error);
    // Every call of every operation fails, as when no store can be reached.
    void fail_all(std::optional<CredentialError> error);

    std::optional<std::string> secret(std::string_view service, std::string_view account) const;
    std::vector<Operation> calls() const;
    void clear_calls();

private:
    std::optional<CredentialError> failure_for(Operation operation);

    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, std::string> m_secrets;
    std::map<Operation, CredentialError> m_failures;
    std::vector<Operation> m_calls;
};

}  // namespace kestrova::host::fake
