#pragma once

// What every request to the workspace server shares: where the server is and whose session
// is used (read afresh for each request), the two Authorization forms, the success rule,
// the shape of error texts, and the one shared request, a page of a collection's records.

#include "host/credential_store.h"
#include "support/http/client.h"
#include "support/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

inline constexpr std::size_t RECORD_ID_MAX_LEN = 40;

// What workspace requests read from the running program. `workspace_url` returns a copy of
// the configured origin taken under the configuration's lock (nullopt: none configured).
struct WorkspaceAccess {
    std::function<std::optional<std::string>()> workspace_url;
    host::CredentialStore& credentials;
    const http::Client& http;
};

struct WorkspaceSession {
    std::string base_url;  // origin, no trailing slash; request URLs append a path to it
    std::string token;
};

// The record collections under /api/collections/ take the bare token; the workspace's own
// endpoints under /v1/ take "Bearer " and the token.
enum class AuthForm { Bare, Bearer };

// Fails with "No workspace configured", the token store's own text, or "Not signed in yet.
// Open Kestrova and sign in first." Blocks the calling thread for the credential read.
Result<WorkspaceSession> workspace_session(const WorkspaceAccess& access);

http::Header authorization_header(const WorkspaceSession& session, AuthForm form);

// Error texts of workspace requests: the step's words, then ": " and the HTTP client's text
// (not sent, or body not read or parsed) or the status text in parentheses.
std::string step_error(std::string_view step, std::string_view client_error);
std::string step_status_error(std::string_view step, int status);

// GET {base_url}/api/collections/{collection}/records with the query pairs in order and the
// bare token; returns the parsed body whatever its JSON type.
Result<nlohmann::json> list_collection_records(const WorkspaceAccess& access, std::string_view collection,
                                               const http::QueryPairs& query);

// 1 to 40 bytes, each an ASCII letter or digit, "_" or "-": safe to put into a request path,
// a filter or a workspace route.
bool is_record_id(std::string_view text);

}  // namespace kestrova
