#include "src/core/workspace_url.h"

#include "support/text/utf8.h"
#include "support/url/url.h"

namespace kestrova {

Result<std::string> normalize_workspace_url(std::string_view typed) {
    const std::string_view text = text::trim_white_space(typed);
    if (text.empty()) return make_error("workspace URL is empty");

    // Any "://" counts, even one inside a path, so such text is taken as it stands.
    const std::string candidate =
        text.find("://") != std::string_view::npos ? std::string(text) : "https://" + std::string(text);
    const auto url = url::parse(candidate);
    if (!url) return make_error("workspace URL is not valid");
    if (url->scheme != "http" && url->scheme != "https") return make_error("workspace URL must use http or https");
    if (!url->username.empty() || !url->password.empty()) {
        return make_error("workspace URL must not contain credentials");
    }
    return url->origin();
}

}  // namespace kestrova
