/*
 * Implements the commands that leave the shell: opening the sign-up page, reporting the companion
 * helper's status, and starting the helper or else opening its download page. Both URLs are the
 * maker site's origin with a fixed path appended directly, with no separator added.
 */
#include "src/commands/helper_commands.h"

#include <optional>

#include "host/known_folders.h"
#include "src/commands/permissions.h"
#include "src/desktop/helper.h"
#include "src/desktop/helper_status.h"

namespace kestrova {

std::string_view maker_site() { return KESTROVA_MAKER_SITE; }

std::string signup_page_url() { return std::string(maker_site()).append(SIGNUP_PATH_AND_QUERY); }

std::string download_page_url() { return std::string(maker_site()).append(DOWNLOAD_PATH); }

Result<nlohmann::json> open_signup(host::Opener& opener) {
    if (auto opened = opener.open_url(signup_page_url()); !opened) {
        return make_error("could not open the signup page: " + opened.error());
    }
    return nlohmann::json(nullptr);
}

// A missing roaming folder still goes to helper_home, as nullopt; the call fails only when
// helper_home cannot name a home.
Result<nlohmann::json> helper_state() {
    std::optional<std::filesystem::path> roaming;
    if (auto folder = host::roaming_app_data_dir()) roaming = std::move(*folder);
    const auto home = helper_home(roaming);
    if (!home) return make_error("config dir unavailable");
    const bool program_found = find_helper_exe().has_value();
    return helper_status_value(collect_helper_status(*home, program_found));
}

// A launch error is passed on unchanged. Any launch result other than Started opens the download
// page instead of reporting an open.
Result<nlohmann::json> helper_open(host::ProcessLauncher& launcher, host::Opener& opener) {
    auto launched = launch_helper(launcher);
    if (!launched) return launched.failure();
    if (*launched == HelperLaunch::Started) return nlohmann::json{{"opened", true}};
    if (auto opened = opener.open_url(download_page_url()); !opened) {
        return make_error("could not open the download page: " + opened.error());
    }
    return nlohmann::json{{"download", true}};
}

}  // namespace kestrova
