/*
 * Keeps secrets in memory keyed by service and account, each stored with its origin. Every get,
 * set and remove first runs an optional hook; then, under the lock, it records the call and
 * returns any failure injected for that operation before touching the map. secret, origin and
 * calls let a test inspect state without being recorded.
 */
#include "host/fake/memory_credential_store.h"

namespace kestrova::host::fake {
namespace {

// The key pairs service with account, so the same account under two services makes two entries.
std::pair<std::string, std::string> key_of(std::string_view service, std::string_view account) {
    return {std::string(service), std::string(account)};
}

CredentialError no_entry() {
    return CredentialError{CredentialFault::NoEntry, "no matching entry found in secure storage"};
}

}  // namespace

// Must be called with m_mutex held. The call is appended to m_calls even when it then fails, so
// calls lists failed operations too.
std::optional<CredentialError> MemoryCredentialStore::failure_for(Operation operation) {
    m_calls.push_back(operation);
    const auto found = m_failures.find(operation);
    if (found == m_failures.end()) {
        return std::nullopt;
    }
    return found->second;
}

Result<StoredSecret, CredentialError> MemoryCredentialStore::get(std::string_view service, std::string_view account) {
    // The hook runs before the lock is taken, so it may itself call fail or other members of this
    // store.
    run_hook(Operation::Get);
    const std::lock_guard lock(m_mutex);
    if (auto error = failure_for(Operation::Get)) {
        return std::move(*error);
    }
    const auto found = m_secrets.find(key_of(service, account));
    if (found == m_secrets.end()) {
        return no_entry();
    }
    return found->second;
}

Result<void, CredentialError> MemoryCredentialStore::set(std::string_view service, std::string_view account,
                                                         std::string_view secret, std::string_view origin) {
    run_hook(Operation::Set);
    const std::lock_guard lock(m_mutex);
    if (auto error = failure_for(Operation::Set)) {
        return std::move(*error);
    }
    // The length check comes after the injected failure, so an injected error wins over the length
    // error.
    if (secret_too_long(secret)) {
        return CredentialError{CredentialFault::Failed, secret_too_long_message(secret)};
    }
    // An existing entry for the same service and account is overwritten, both secret and origin.
    m_secrets[key_of(service, account)] = StoredSecret{std::string(secret), std::string(origin)};
    return {};
}

Result<void, CredentialError> MemoryCredentialStore::remove(std::string_view service, std::string_view account) {
    run_hook(Operation::Remove);
    const std::lock_guard lock(m_mutex);
    if (auto error = failure_for(Operation::Remove)) {
        return std::move(*error);
    }
    // Removing an entry that is not there reports NoEntry, as get does.
    if (m_secrets.erase(key_of(service, account)) == 0) {
        return no_entry();
    }
    return {};
}

void MemoryCredentialStore::run_hook(Operation operation) {
    std::function<void(Operation)> hook;
    {
        const std::lock_guard lock(m_mutex);
        // The hook is copied under the lock and called outside it, because it may take the lock
        // again through other members.
        hook = m_hook;
    }
    if (hook) {
        hook(operation);
    }
}

void MemoryCredentialStore::before_each(std::function<void(Operation)> hook) {
    const std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

void MemoryCredentialStore::fail(Operation operation, std::optional<CredentialError> error) {
    const std::lock_guard lock(m_mutex);
    if (error) {
        m_failures.insert_or_assign(operation, std::move(*error));
    } else {
        m_failures.erase(operation);
    }
}

void MemoryCredentialStore::fail_all(std::optional<CredentialError> error) {
    // With nullopt this clears all three failures; either way each operation is set in turn under
    // its own lock.
    for (const auto operation : {Operation::Get, Operation::Set, Operation::Remove}) {
        fail(operation, error);
    }
}

// Reads without running the hook or recording a call, so inspecting does not change calls.
std::optional<std::string> MemoryCredentialStore::secret(std::string_view service, std::string_view account) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_secrets.find(key_of(service, account));
    if (found == m_secrets.end()) {
        return std::nullopt;
    }
    return found->second.secret;
}

std::optional<std::string> MemoryCredentialStore::origin(std::string_view service, std::string_view account) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_secrets.find(key_of(service, account));
    if (found == m_secrets.end()) {
        return std::nullopt;
    }
    return found->second.origin;
}

std::vector<MemoryCredentialStore::Operation> MemoryCredentialStore::calls() const {
    const std::lock_guard lock(m_mutex);
    return m_calls;
}

void MemoryCredentialStore::clear_calls() {
    const std::lock_guard lock(m_mutex);
    m_calls.clear();
}

}  // namespace kestrova::host::fake
