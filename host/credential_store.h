#pragma once

// The system's credential store, one secret per (service, account) pair. Every call opens
// the item anew and nothing is cached, so a read always sees what another process or an
// earlier call left. All methods may be called from any thread; they block for the store's
// round trip.

#include <cstddef>
#include <string>
#include <string_view>

#include "support/result.h"

namespace kestrova::host {

enum class CredentialFault {
    Unavailable,  // the store itself could not be reached or opened
    NoEntry,      // nothing is stored for the pair
    Failed,       // the store answered but refused or failed the operation
};

struct CredentialError {
    CredentialFault fault;
    std::string message;  // the store's own text
};

// A secret holds at most this many bytes once encoded as UTF-16, the same limit for every
// backend so that a token which fits on one desktop fits on all of them.
inline constexpr std::size_t CREDENTIAL_SECRET_MAX_BYTES = 2560;

// Size of a UTF-8 text once encoded as UTF-16: two bytes per unit, two units for a code
// point outside the Basic Multilingual Plane. Each byte of an ill-formed sequence counts as
// one unit, the most a lossy conversion could make of it.
std::size_t utf16_size_in_bytes(std::string_view utf8);

// The backend-neutral refusal for an oversized secret, checked before the store is asked.
inline bool secret_too_long(std::string_view secret) {
    return utf16_size_in_bytes(secret) > CREDENTIAL_SECRET_MAX_BYTES;
}

inline std::string secret_too_long_message(std::string_view secret) {
    return "secret of " + std::to_string(utf16_size_in_bytes(secret)) +
           " bytes is longer than the credential store's limit of " + std::to_string(CREDENTIAL_SECRET_MAX_BYTES) +
           " bytes";
}

// What is stored for one pair: the secret and the origin it was stored for. The origin is
// empty for an item that names none (written before items carried one, or by another tool).
struct StoredSecret {
    std::string secret;
    std::string origin;

    bool operator==(const StoredSecret&) const = default;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The stored secret with its origin, read in one go, or NoEntry when nothing is stored.
    virtual Result<StoredSecret, CredentialError> get(std::string_view service, std::string_view account) = 0;
    // Stores or replaces the secret together with the origin it belongs to (empty: none). A
    // secret over the limit fails with Failed and secret_too_long_message, without touching
    // what is stored.
    virtual Result<void, CredentialError> set(std::string_view service, std::string_view account,
                                              std::string_view secret, std::string_view origin) = 0;
    // Deletes the secret; NoEntry when nothing was stored.
    virtual Result<void, CredentialError> remove(std::string_view service, std::string_view account) = 0;
};

}  // namespace kestrova::host
