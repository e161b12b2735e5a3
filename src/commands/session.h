#pragma once

// The session commands: what the settings page learns about the stored session, how the
// workspace page hands its token over, and signing out. The token itself lives only in the
// credential store (src/token_store.h); nothing here caches it.

#include "host/credential_store.h"
#include "host/events.h"
#include "host/ipc.h"
#include "src/core/shell.h"
#include "src/desktop/windows.h"
#include "support/http/client.h"
#include "support/result.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// The user fields asked of the users record.
inline constexpr std::string_view SESSION_USER_FIELDS = "id,name,username,email";

// The user record id in a token's claims: the `id` member of the JSON carried by its second
// "."-separated part, when that member is a string that passes is_record_id.
std::optional<std::string> token_user_id(std::string_view token);

// The user's record as the workspace returns it, or null when the token names no usable id,
// no workspace is configured, or the request fails in any way. Blocks for the request.
nlohmann::json session_user(const http::Client& http, const std::optional<std::string>& workspace_url,
                            std::string_view token);

// {"signed_in": false}, or {"signed_in": true, "user": <record or null>}. Worker thread.
Result<nlohmann::json> session_info(host::CredentialStore& credentials, Shell& shell);
// Stores, replaces or clears the token (after trimming) and tells the shell page when the
// stored token changed. Only the site view showing a page of the configured workspace can
// change the stored token; from any other page the call succeeds without an effect. Asking to
// clear stops the watchdog's seeding until a token is stored again, also when the clear
// fails. Worker thread: waits for the credential store on the blocking pool.
Result<nlohmann::json> set_auth_token(host::CredentialStore& credentials, host::EventSink& events, Shell& shell,
                                      const host::CallingView& caller, std::string_view token);
// Clears the token, signs the workspace page out and brings it to the front; stops the
// watchdog's seeding as set_auth_token("") does. Main thread.
Result<nlohmann::json> sign_out(host::CredentialStore& credentials, const MainWindowHost& host, Shell& shell);

}  // namespace kestrova
