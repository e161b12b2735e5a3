#pragma once

// The stored session token: the only code that reads, writes or clears it. Every call goes
// to the credential store; nothing is kept in memory. Any thread; each call blocks for one
// or two store round trips.

#include "host/credential_store.h"
#include "kestrova/build_info.h"
#include "support/result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// The store's service name is the application identifier.
inline constexpr std::string_view TOKEN_SERVICE = APP_IDENTIFIER;
inline constexpr std::string_view TOKEN_ACCOUNT = "workspace-token";
inline constexpr std::size_t SESSION_TOKEN_MAX_LEN = 4095;

// The token is stored with the workspace URL (origin form) it belongs to, and read only for
// that workspace: a token stored for another one is nothing to it, exactly as if nothing were
// stored, so a session can never reach a workspace it was not made for. An item that names no
// workspace (stored by an earlier version) belongs to the one it is read for: the configured one.

// The token stored for `workspace_url` (empty: no workspace configured), nullopt when none is.
Result<std::optional<std::string>> read_session_token(host::CredentialStore& store, std::string_view workspace_url);
Result<void> write_session_token(host::CredentialStore& store, std::string_view token, std::string_view workspace_url);
// Clears whatever is stored, for any workspace. Succeeds also when nothing was stored.
Result<void> clear_session_token(host::CredentialStore& store);
// Replaces the token stored for `workspace_url` when `token` differs from it (an empty token
// clears the store); true when something was written or cleared. A failed read counts as
// nothing stored.
Result<bool> store_session_token(host::CredentialStore& store, std::string_view token, std::string_view workspace_url);
// Whether a text has the shape of a JSON Web Token as the workspace page keeps it.
bool looks_like_session_token(std::string_view text);

}  // namespace kestrova
