/*
 * Reads, writes and clears one session token kept under a fixed service and account in a
 * credential store, and turns store faults into errors, with an unavailable store reported as
 * keychain unavailable. store_session_token reads first and writes only on a change, clearing the
 * entry when the new token is empty. looks_like_session_token checks a text's shape only.
 */
#include "src/core/token_store.h"

#include <algorithm>

namespace kestrova {
namespace {

bool is_unavailable(const host::CredentialError& error) { return error.fault == host::CredentialFault::Unavailable; }

Error keychain_unavailable(const host::CredentialError& error) {
    return make_error("keychain unavailable: " + error.message);
}

bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

}  // namespace

Result<std::optional<std::string>> read_session_token(host::CredentialStore& store, std::string_view workspace_url) {
    auto got = store.get(TOKEN_SERVICE, TOKEN_ACCOUNT);
    if (got) {
        // A token saved for another workspace URL reads as none; an entry whose origin is empty
        // matches any URL.
        if (!got->origin.empty() && got->origin != workspace_url) {
            return std::optional<std::string>();
        }
        return std::optional<std::string>(std::move(got->secret));
    }
    const auto& error = got.failure();
    // A missing entry is not a failure: there is simply no token.
    if (error.fault == host::CredentialFault::NoEntry) {
        return std::optional<std::string>();
    }
    if (is_unavailable(error)) {
        return keychain_unavailable(error);
    }
    return make_error("could not read token: " + error.message);
}

Result<void> write_session_token(host::CredentialStore& store, std::string_view token, std::string_view workspace_url) {
    const auto set = store.set(TOKEN_SERVICE, TOKEN_ACCOUNT, token, workspace_url);
    if (!set) {
        if (is_unavailable(set.failure())) {
            return keychain_unavailable(set.failure());
        }
        return make_error("could not store token: " + set.error());
    }
    return {};
}

Result<void> clear_session_token(host::CredentialStore& store) {
    const auto removed = store.remove(TOKEN_SERVICE, TOKEN_ACCOUNT);
    if (!removed) {
        // Removing a token that is not there counts as done.
        if (removed.failure().fault == host::CredentialFault::NoEntry) {
            return {};
        }
        if (is_unavailable(removed.failure())) {
            return keychain_unavailable(removed.failure());
        }
        return make_error("could not clear token: " + removed.error());
    }
    return {};
}

Result<bool> store_session_token(host::CredentialStore& store, std::string_view token, std::string_view workspace_url) {
    auto current = read_session_token(store, workspace_url);
    // A failed read, or a token saved for another URL, counts as empty here, so a non-empty token
    // is still written over that entry.
    const std::string stored = current && current->has_value() ? **current : std::string();
    // Equal tokens skip the store: for example, an empty token with nothing stored, or with an
    // unreadable store, returns false without a clear.
    if (stored == token) {
        return false;
    }
    const Result<void> done =
        token.empty() ? clear_session_token(store) : write_session_token(store, token, workspace_url);
    if (!done) {
        return done.failure();
    }
    return true;
}

bool looks_like_session_token(std::string_view text) {
    if (text.size() < 3 || text.size() > SESSION_TOKEN_MAX_LEN) {
        return false;
    }
    if (!text.starts_with("eyJ")) {
        return false;
    }
    // The prefix, exactly two dots and the character set check only the text's form; nothing here
    // verifies its content.
    if (std::count(text.begin(), text.end(), '.') != 2) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), is_token_char);
}

}  // namespace kestrova
