#pragma once

// The commands that reach beyond the shell: the maker's sign-up page, and the settings page's
// view of the companion program (its state, and starting it or else its download page). All
// run on the main thread.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/host.h"
#include "host/ipc.h"
#include "support/result.h"

namespace kestrova {

inline constexpr std::string_view SIGNUP_PATH_AND_QUERY = "/?signup=1&utm_source=desktop";
inline constexpr std::string_view DOWNLOAD_PATH = "/download";

// The maker's web site, an https origin fixed when the program is built.
std::string_view maker_site();
std::string signup_page_url();
std::string download_page_url();

// Opens the sign-up page in the default browser.
Result<nlohmann::json> open_signup(host::Host& app);
// The helper's HelperStatus; "config dir unavailable" when no helper home can be named.
Result<nlohmann::json> helper_state(host::Host& app);
// Starts the helper ({"opened": true}) or, when it is not installed, opens its download
// page ({"download": true}).
Result<nlohmann::json> helper_open(host::Host& app);

}  // namespace kestrova
