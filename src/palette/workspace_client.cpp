/*
 * Builds and sends the requests the palette makes to the workspace server. workspace_access ties
 * requests to the running program, and workspace_session resolves the origin and the signed-in
 * token afresh each time it is called. workspace_request builds an authorized request, and every
 * sender passes through send_checked, which turns a missing reply or a non-2xx status into a step
 * text before any body is read. The collection listings combine all of these steps for one GET of
 * a collection's records.
 */
#include "src/palette/workspace_client.h"

#include "kestrova/build_info.h"
#include "src/core/state.h"
#include "src/core/token_store.h"

namespace kestrova {

WorkspaceAccess workspace_access(host::CredentialStore& credentials, Shell& shell) {
    AppState& state = app_state(shell);
    // The lambda holds AppState by reference, so the state must outlive the access; the URL is
    // read on every call, never cached.
    return WorkspaceAccess{[&state] { return state.workspace_url(); }, credentials, state.http_client};
}

Result<WorkspaceSession> workspace_session(const WorkspaceAccess& access) {
    std::optional<std::string> base_url = access.workspace_url();
    if (!base_url) {
        return make_error("No workspace configured");
    }
    // The token store separates its own failure from having no token, which is the empty optional
    // checked next.
    auto token = read_session_token(access.credentials, *base_url);
    if (!token) {
        return token.failure();
    }
    if (!token->has_value()) {
        return make_error("Not signed in yet. Open " KESTROVA_PRODUCT_NAME_TEXT " and sign in first.");
    }
    return WorkspaceSession{std::move(*base_url), std::move(**token)};
}

http::Header authorization_header(const WorkspaceSession& session, AuthForm form) {
    // With the token "abc", Bearer gives "Bearer abc" and Bare gives "abc" alone.
    return http::Header{"Authorization", form == AuthForm::Bearer ? "Bearer " + session.token : session.token};
}

std::string step_error(std::string_view step, std::string_view client_error) {
    std::string text(step);
    text += ": ";
    text += client_error;
    return text;
}

// With the step "cards request failed" and 404 this gives "cards request failed (" followed by
// status_text(404) and ")".
std::string step_status_error(std::string_view step, int status) {
    std::string text(step);
    text += " (";
    text += http::status_text(status);
    text += ')';
    return text;
}

http::Request workspace_request(const WorkspaceSession& session, std::string_view method, std::string_view path,
                                AuthForm form) {
    http::Request request;
    request.method = std::string(method);
    // Plain concatenation: the path must start with "/", since the base URL carries no trailing
    // slash.
    request.url = session.base_url + std::string(path);
    request.headers.push_back(authorization_header(session, form));
    return request;
}

namespace {

Result<http::Response> send_checked(const WorkspaceAccess& access, const http::Request& request,
                                    const ReplyTexts& texts, const std::optional<http::SendLimits>& limits = {}) {
    // Limits are passed only when the caller has some; otherwise the client's own send applies.
    auto response = limits ? access.http->send(request, *limits) : access.http->send(request);
    if (!response) {
        return make_error(step_error(texts.not_sent, response.error()));
    }
    // The status is checked before the body is touched, so an error reply is never parsed.
    if (!response->is_success()) {
        return make_error(step_status_error(texts.status, response->status()));
    }
    return response;
}

}  // namespace

Result<nlohmann::json> send_for_json(const WorkspaceAccess& access, const http::Request& request,
                                     const ReplyTexts& texts) {
    auto response = send_checked(access, request, texts);
    if (!response) {
        return response.failure();
    }
    auto body = response->json();
    if (!body) {
        return make_error(step_error(texts.invalid, body.error()));
    }
    return std::move(*body);
}

Result<std::size_t> send_for_selected(const WorkspaceAccess& access, const http::Request& request,
                                      const http::SendLimits& limits, const ReplyTexts& texts,
                                      const std::vector<json::Selection>& selections, const json::OnFound& found) {
    auto response = send_checked(access, request, texts, limits);
    if (!response) {
        return response.failure();
    }
    if (auto read = response->json_selected(selections, found); !read) {
        return make_error(step_error(texts.invalid, read.error()));
    }
    // The size returned is that of the whole body; which values were found reaches the caller only
    // through `found`.
    return response->body_size();
}

Result<void> send_for_status(const WorkspaceAccess& access, const http::Request& request, const ReplyTexts& texts) {
    auto response = send_checked(access, request, texts);
    if (!response) {
        return response.failure();
    }
    return {};
}

namespace {

// The request of a collection listing and its texts: "{collection} request failed…".
struct CollectionRequest {
    http::Request request;
    std::string failed;
    std::string invalid;
    // A failed send and a failed status share one phrase, so both read "cards request failed",
    // followed by ": {text}" or " ({status text})".
    ReplyTexts texts() const { return ReplyTexts{failed, failed, invalid}; }
};

Result<CollectionRequest> collection_request(const WorkspaceAccess& access, std::string_view collection,
                                             const http::QueryPairs& query) {
    auto session = workspace_session(access);
    if (!session) {
        return session.failure();
    }
    const std::string name(collection);
    // Record collections take the bare token, unlike the /v1/ endpoints.
    CollectionRequest made{workspace_request(*session, "GET", "/api/collections/" + name + "/records", AuthForm::Bare),
                           name + " request failed", name + " response invalid"};
    // The query pairs are set after the request is built and keep the caller's order.
    made.request.query = query;
    return made;
}

}  // namespace

Result<nlohmann::json> list_collection_records(const WorkspaceAccess& access, std::string_view collection,
                                               const http::QueryPairs& query) {
    // Each listing reads the session anew, so a sign-out between calls makes the next one fail.
    auto made = collection_request(access, collection, query);
    if (!made) {
        return made.failure();
    }
    return send_for_json(access, made->request, made->texts());
}

Result<std::size_t> list_collection_selected(const WorkspaceAccess& access, std::string_view collection,
                                             const http::QueryPairs& query, const http::SendLimits& limits,
                                             const std::vector<json::Selection>& selections,
                                             const json::OnFound& found) {
    // Same path as list_collection_records; only the reading of the reply differs.
    auto made = collection_request(access, collection, query);
    if (!made) {
        return made.failure();
    }
    return send_for_selected(access, made->request, limits, made->texts(), selections, found);
}

}  // namespace kestrova
