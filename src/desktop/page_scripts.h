#pragma once

// The scripts the shell puts into pages. Their sources live in src/desktop/scripts/*.js; the
// templates are filled by plain text substitution, so every value put into one must be
// known not to carry script text.

#include <optional>
#include <string>
#include <string_view>

#include "kestrova/build_info.h"

namespace kestrova {

// Templates as compiled in. Slots: THEME_SCRIPT "__KV_THEME_MODE__", BRIDGE_SCRIPT
// "__KV_PLATFORM__" (twice: the bridge's platform and the key-set choice),
// SESSION_SEED_SCRIPT "__KV_SESSION_TOKEN__" and "__KV_WORKSPACE_ORIGIN__" (a JSON string).
// The other two take nothing. The bridge's "__KV_VERSION__" and "__KV_NAVIGATE_EVENT__" are
// filled with the version and NAVIGATE_EVENT when the shell is built.
extern const std::string_view THEME_SCRIPT;
extern const std::string_view BRIDGE_SCRIPT;
extern const std::string_view KEEPALIVE_SCRIPT;
extern const std::string_view SESSION_SEED_SCRIPT;
extern const std::string_view SIGN_OUT_SCRIPT;

// The platform the bridge reports to the workspace page.
inline constexpr std::string_view BRIDGE_PLATFORM = "linux";

// The site view's user agent: a desktop browser's, with the shell's product token last.
#if defined(__aarch64__)
inline constexpr std::string_view SITE_USER_AGENT =
    "Mozilla/5.0 (X11; Linux aarch64) AppleWebKit/537.36 (KHTML, like Gecko) KestrovaDesktop/" KESTROVA_VERSION_TEXT;
#else
inline constexpr std::string_view SITE_USER_AGENT =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) KestrovaDesktop/" KESTROVA_VERSION_TEXT;
#endif

// `mode` is "light", "dark" or "system"; anything else falls back to "system".
std::string theme_script(std::string_view mode);
// `platform` is BRIDGE_PLATFORM or "macos".
std::string bridge_script(std::string_view platform);
// Nothing when `token` does not have the shape of a session token: only such a token is
// safe to put between the script's quotes as it is. The script seeds only a page whose origin
// is `workspace_url` (origin form), the workspace the token was stored for.
std::optional<std::string> session_seed_script(std::string_view token, std::string_view workspace_url);

// Puts `value` in place of every occurrence of `slot`.
std::string fill_template(std::string_view text, std::string_view slot, std::string_view value);

}  // namespace kestrova
