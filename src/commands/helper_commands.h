#pragma once

// The commands that reach beyond the shell: the maker's sign-up page, and the settings page's
// view of the companion program (its state, and starting it or else its download page). All
// run on the main thread.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/opener.h"
#include "host/process_launcher.h"
#include "support/result.h"

namespace kestrova {

inline constexpr std::string_view SIGNUP_PATH_AND_QUERY = "/?signup=1&utm_source=desktop";
inline constexpr std::string_view DOWNLOAD_PATH = "/download";

// The maker's web site, an https origin fixed when the program is built.
std::string_view maker_site();
std::string signup_page_url();
std::string download_page_url();

// Opens the sign-up page in the default browser.
Result<nlohmann::json> open_signup(host::Opener& opener);
// The helper's HelperStatus; "config dir unavailable" when no helper home can be named.
Result<nlohmann::json> helper_state();
// Starts the helper ({"opened": true}) or, when it is not installed, opens its download
// page ({"download": true}).
Result<nlohmann::json> helper_open(host::ProcessLauncher& launcher, host::Opener& opener);

}  // namespace kestrova
