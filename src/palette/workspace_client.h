#pragma once

// What every request to the workspace server shares: where the server is and whose session
// is used (read afresh for each request), the two Authorization forms, the success rule,
// the shape of error texts, and the one shared request, a page of a collection's records.

#include "host/credential_store.h"
#include "src/core/record_id.h"
#include "src/core/shell.h"
#include "support/http/client.h"
#include "support/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// What workspace requests read from the running program. `workspace_url` returns a copy of
// the configured origin taken under the configuration's lock (nullopt: none configured).
struct WorkspaceAccess {
    std::function<std::optional<std::string>()> workspace_url;
    host::CredentialStore& credentials;
    std::shared_ptr<const http::Client> http;
};

// The program's own: the configured origin of AppState, the run's credential store and
// AppState's shared client (kept alive for as long as the access is).
WorkspaceAccess workspace_access(host::CredentialStore& credentials, Shell& shell);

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

// The words of one request's error texts: "{not_sent}: {client text}" when no reply came,
// "{status} ({status text})" for a status outside 200 to 299 (the body is then not read),
// "{invalid}: {client text}" for a body that is not JSON.
struct ReplyTexts {
    std::string_view not_sent;
    std::string_view status;
    std::string_view invalid;
};

// A request to the workspace: base URL and path, and the session's Authorization form.
http::Request workspace_request(const WorkspaceSession& session, std::string_view method, std::string_view path,
                                AuthForm form);

// Sends the request through the access's client and gives the reply's JSON body, or the
// texts above.
Result<nlohmann::json> send_for_json(const WorkspaceAccess& access, const http::Request& request,
                                     const ReplyTexts& texts);
// Sends the request and only checks the status.
Result<void> send_for_status(const WorkspaceAccess& access, const http::Request& request, const ReplyTexts& texts);

// Sends the request within `limits` and reads only the selected values of the reply's JSON
// body as it is parsed (json::parse_selected), with the texts above. Gives the body's size.
Result<std::size_t> send_for_selected(const WorkspaceAccess& access, const http::Request& request,
                                      const http::SendLimits& limits, const ReplyTexts& texts,
                                      const std::vector<json::Selection>& selections, const json::OnFound& found);

// GET {base_url}/api/collections/{collection}/records with the query pairs in order and the
// bare token; returns the parsed body whatever its JSON type.
Result<nlohmann::json> list_collection_records(const WorkspaceAccess& access, std::string_view collection,
                                               const http::QueryPairs& query);

// The same request with the reply read through `selections`, within `limits`, for listings
// too large to build whole. Gives the reply body's size.
Result<std::size_t> list_collection_selected(const WorkspaceAccess& access, std::string_view collection,
                                             const http::QueryPairs& query, const http::SendLimits& limits,
                                             const std::vector<json::Selection>& selections,
                                             const json::OnFound& found);

}  // namespace kestrova
