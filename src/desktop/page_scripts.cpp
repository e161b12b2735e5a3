#include "src/desktop/page_scripts.h"

#include "src/core/token_store.h"
#include "support/json/json.h"

namespace kestrova {

namespace {
#include "src/desktop/page_scripts_text.inc"
}  // namespace

const std::string_view THEME_SCRIPT = THEME_SCRIPT_SOURCE;
const std::string_view BRIDGE_SCRIPT = BRIDGE_SCRIPT_SOURCE;
const std::string_view KEEPALIVE_SCRIPT = KEEPALIVE_SCRIPT_SOURCE;
const std::string_view SESSION_SEED_SCRIPT = SESSION_SEED_SCRIPT_SOURCE;
const std::string_view SIGN_OUT_SCRIPT = SIGN_OUT_SCRIPT_SOURCE;

std::string fill_template(std::string_view text, std::string_view slot, std::string_view value) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(slot); !slot.empty() && at != std::string_view::npos; at = text.find(slot, from)) {
        out.append(text.substr(from, at - from));
        out.append(value);
        from = at + slot.size();
    }
    out.append(text.substr(from));
    return out;
}

std::string theme_script(std::string_view mode) {
    if (mode != "light" && mode != "dark") {
        mode = "system";
    }
    return fill_template(THEME_SCRIPT, "__KV_THEME_MODE__", mode);
}

std::string bridge_script(std::string_view platform) {
    if (platform != "macos") {
        platform = BRIDGE_PLATFORM;
    }
    return fill_template(BRIDGE_SCRIPT, "__KV_PLATFORM__", platform);
}

std::optional<std::string> session_seed_script(std::string_view token, std::string_view workspace_url) {
    if (!looks_like_session_token(token)) {
        return std::nullopt;
    }
    // The origin goes in as a JSON string, whose escapes keep any character of it inside its
    // quotes, and before the token: a token may spell the other slot's name, an origin cannot
    // (hosts are lower case).
    const std::string origin = json::write_lossy(json::Value(std::string(workspace_url)));
    return fill_template(fill_template(SESSION_SEED_SCRIPT, "__KV_WORKSPACE_ORIGIN__", origin), "__KV_SESSION_TOKEN__",
                         token);
}

}  // namespace kestrova
