/*
 * Reads, stores and clears the workspace session token, and reports whose it is. session_info
 * reads the token kept for the configured workspace and, when the state has an HTTP client, asks
 * the workspace for the user named in the token's claims through token_user_id and session_user.
 * set_auth_token does its store write on the runtime's blocking pool through run_blocking_job, and
 * accepts a token only from the site view on the configured workspace's origin. set_auth_token("")
 * and sign_out both raise sign_out_requested before touching the store; only a later successful
 * store of a non-empty token lowers it again.
 */
#include "src/commands/session.h"

#include "host/origin.h"
#include "src/commands/permissions.h"
#include "src/core/shell.h"
#include "src/core/state.h"
#include "src/core/token_store.h"
#include "src/desktop/page_scripts.h"
#include "src/desktop/windows.h"
#include "src/palette/workspace_client.h"
#include "support/json/json.h"
#include "support/text/base64.h"
#include "support/text/utf8.h"

#include <exception>
#include <type_traits>
#include <utility>

namespace kestrova {
namespace {

nlohmann::json signed_out() { return nlohmann::json{{"signed_in", false}}; }

// Only the workspace page of the configured workspace holds that workspace's session.
bool speaks_for_workspace(const host::CallingView& caller, const std::optional<std::string>& workspace_url) {
    // All three are required: the site view label, an origin the host reported and a configured
    // workspace; a missing one never matches.
    if (caller.label != SITE_VIEW || caller.origin.empty() || !workspace_url) {
        return false;
    }
    // The configured URL is reduced with host::tuple_origin and must equal the caller's origin
    // exactly.
    return host::tuple_origin(*workspace_url) == caller.origin;
}

// Runs `job` on the runtime's blocking pool and waits for it (workers only). The error text
// says why the job did not complete: it threw, or the runtime dropped it.
template <typename F>
Result<std::invoke_result_t<F&>> run_blocking_job(Shell& shell, F job) {
    using R = std::invoke_result_t<F&>;
    // Any exception is turned into an error Result inside the pool, so it never escapes the
    // worker; a std::exception keeps its what() text.
    auto outcome = task_runtime(shell).run_blocking([job = std::move(job)]() mutable -> Result<R> {
        try {
            return job();
        } catch (const std::exception& error) {
            return make_error(std::string("task panicked: ") + error.what());
        } catch (...) {
            return make_error("task panicked");
        }
    });
    // No outcome at all means the runtime dropped the job without running it.
    if (!outcome) {
        return make_error("task was cancelled");
    }
    // The job ran, but it failed or threw.
    if (!*outcome) {
        return outcome->failure();
    }
    // When R is itself a Result, as in set_auth_token where it is Result<bool>, the caller
    // receives two layers and must check both.
    return std::move(*outcome).value();
}

}  // namespace

std::optional<std::string> token_user_id(std::string_view token) {
    const auto first_dot = token.find('.');
    if (first_dot == std::string_view::npos) {
        return std::nullopt;
    }
    // Everything after the first dot, cut at the next one: "aaa.bbb.ccc" gives "bbb", and
    // "aaa.bbb" also gives "bbb".
    auto claims_part = token.substr(first_dot + 1);
    claims_part = claims_part.substr(0, claims_part.find('.'));
    const auto claims_bytes = text::decode_base64url(claims_part);
    if (!claims_bytes) {
        return std::nullopt;
    }
    const auto parsed = json::parse(*claims_bytes);
    if (!parsed) {
        return std::nullopt;
    }
    const nlohmann::json& claims = *parsed;
    // The claims must be an object whose "id" is a string; an id given as a number yields nothing.
    if (!claims.is_object()) {
        return std::nullopt;
    }
    const auto id = claims.find("id");
    if (id == claims.end() || !id->is_string()) {
        return std::nullopt;
    }
    auto text = id->get<std::string>();
    // Only an id that passes is_record_id reaches session_user, which pastes it into the request
    // path.
    if (!is_record_id(text)) {
        return std::nullopt;
    }
    return text;
}

nlohmann::json session_user(const http::Client& http, const std::optional<std::string>& workspace_url,
                            std::string_view token) {
    const auto id = token_user_id(token);
    if (!id || !workspace_url) {
        return nullptr;
    }
    http::Request request;
    request.method = "GET";
    request.url = *workspace_url + "/api/collections/users/records/" + *id;
    request.query = {{"fields", std::string(SESSION_USER_FIELDS)}};
    // The record API takes the token itself, without a scheme word.
    request.headers.push_back(http::Header{"Authorization", std::string(token)});
    const auto response = http.send(request);
    // A transport failure, a non-success status and a body that is not JSON all give null, so
    // callers cannot tell them apart from a token without an id.
    if (!response || !response->is_success()) {
        return nullptr;
    }
    auto user = response->json();
    if (!user) {
        return nullptr;
    }
    return std::move(*user);
}

Result<nlohmann::json> session_info(host::CredentialStore& credentials, Shell& shell) {
    const auto workspace_url = app_state(shell).workspace_url();
    // A failed store read fails the command; a read that finds no token reports signed out.
    auto token = read_session_token(credentials, workspace_url.value_or(""));
    if (!token) {
        return token.failure();
    }
    if (!token->has_value()) {
        return signed_out();
    }
    // Without an HTTP client the answer still says signed in, with a null user.
    const auto http = app_state(shell).http_client;
    nlohmann::json user = http ? session_user(*http, workspace_url, **token) : nlohmann::json(nullptr);
    return nlohmann::json{{"signed_in", true}, {"user", std::move(user)}};
}

Result<nlohmann::json> set_auth_token(host::CredentialStore& credentials, host::EventSink& events, Shell& shell,
                                      const host::CallingView& caller, std::string_view token) {
    // An all-white-space token trims to empty and is taken as a request to clear.
    const std::string trimmed(text::trim_white_space(token));
    if (!trimmed.empty() && !looks_like_session_token(trimmed)) {
        return make_error("token does not look like a session token");
    }
    // The event reports what was asked for, not a value read back from the store.
    const bool signed_in = !trimmed.empty();

    // The job captures references to the caller's arguments; that holds only because
    // run_blocking_job waits for the job before returning.
    auto stored = run_blocking_job(shell, [&shell, &credentials, &caller, trimmed]() -> Result<bool> {
        // Decided as late as possible: a connecting command may have moved to another
        // workspace since the page called, and its token must not outlive that move.
        const auto workspace_url = app_state(shell).workspace_url();
        // False means no change, so no event is sent and the command still succeeds.
        if (!speaks_for_workspace(caller, workspace_url)) {
            return false;
        }
        // Held whether or not the clear succeeds: a token the store kept stays out of the page.
        if (trimmed.empty()) {
            app_state(shell).sign_out_requested.replace(true);
        }
        auto changed = store_session_token(credentials, trimmed, *workspace_url);
        // `changed` converts to true on a successful store call, so the flag is lowered even when
        // the stored token was already the same.
        if (changed && !trimmed.empty()) {
            app_state(shell).sign_out_requested.replace(false);
        }
        return changed;
    });
    // The outer layer fails when the job threw or was dropped; its text is prefixed with "keychain
    // task failed: ".
    if (!stored) {
        return make_error("keychain task failed: " + stored.error());
    }
    // The inner layer carries the credential store's own error.
    if (!stored.value()) {
        return stored.value().failure();
    }
    if (*stored.value()) {
        emit_session_changed(events, signed_in);
    }
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> sign_out(host::CredentialStore& credentials, const MainWindowHost& host, Shell& shell) {
    app_state(shell).sign_out_requested.replace(true);
    // A failed clear returns before the page is signed out or told anything, but the flag stays
    // raised.
    if (auto cleared = clear_session_token(credentials); !cleared) {
        return cleared.failure();
    }
    // The script runs only in an existing site view, and its outcome is ignored.
    if (host.views.has_view(SITE_VIEW)) {
        (void)host.views.evaluate_script(SITE_VIEW, SIGN_OUT_SCRIPT);
    }
    emit_session_changed(host.pages, false);
    // The window is focused only after the site view was shown.
    if (show_site_view(host, shell)) {
        focus_main_window(host.windows);
    }
    return nlohmann::json(nullptr);
}

}  // namespace kestrova
