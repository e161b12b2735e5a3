#include "src/palette/workspace_client.h"

#include "src/core/token_store.h"

#include <algorithm>

namespace kestrova {

Result<WorkspaceSession> workspace_session(const WorkspaceAccess& access) {
    std::optional<std::string> base_url = access.workspace_url();
    if (!base_url) {
        return make_error("No workspace configured");
    }
    auto token = read_session_token(access.credentials);
    if (!token) {
        return make_error(token.error());
    }
    if (!token->has_value()) {
        return make_error("Not signed in yet. Open Kestrova and sign in first.");
    }
    return WorkspaceSession{std::move(*base_url), std::move(**token)};
}

http::Header authorization_header(const WorkspaceSession& session, AuthForm form) {
    return http::Header{"Authorization", form == AuthForm::Bearer ? "Bearer " + session.token : session.token};
}

std::string step_error(std::string_view step, std::string_view client_error) {
    std::string text(step);
    text += ": ";
    text += client_error;
    return text;
}

std::string step_status_error(std::string_view step, int status) {
    std::string text(step);
    text += " (";
    text += http::status_text(status);
    text += ')';
    return text;
}

Result<nlohmann::json> list_collection_records(const WorkspaceAccess& access, std::string_view collection,
                                               const http::QueryPairs& query) {
    auto session = workspace_session(access);
    if (!session) {
        return make_error(session.error());
    }
    const std::string name(collection);
    http::Request request;
    request.method = "GET";
    request.url = session->base_url + "/api/collections/" + name + "/records";
    request.query = query;
    request.headers.push_back(authorization_header(*session, AuthForm::Bare));

    auto response = access.http.send(request);
    if (!response) {
        return make_error(step_error(name + " request failed", response.error()));
    }
    if (!response->is_success()) {
        return make_error(step_status_error(name + " request failed", response->status()));
    }
    auto records = response->json();
    if (!records) {
        return make_error(step_error(name + " response invalid", records.error()));
    }
    return std::move(*records);
}

bool is_record_id(std::string_view text) {
    if (text.empty() || text.size() > RECORD_ID_MAX_LEN) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

}  // namespace kestrova
